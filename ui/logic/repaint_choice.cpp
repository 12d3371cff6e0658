/*
 * Compares what the picture was drawn from with the present state, and picks the cheapest repaint
 * that still leaves it correct; a difference in any compared field forces a whole one.
 */
#include "ui/logic/repaint_choice.h"

Repaint ChooseRepaint(const PictureState& shown, const PictureState& now, ULONG periods, bool samplesAgree) {
    const bool sameFrame = shown.Width == now.Width && shown.Height == now.Height;
    const bool sameScale =
        shown.MaxCount == now.MaxCount && shown.YScale == now.YScale && shown.BufferSize == now.BufferSize;
    const bool sameLook = shown.Foreground == now.Foreground && shown.Background == now.Background;
    const bool sameSettings = shown.Period == now.Period && shown.Flags == now.Flags;
    if (!shown.Painted || !sameFrame || !sameScale || !sameLook || !sameSettings ||
        shown.Processors != now.Processors || !samplesAgree)
        return Repaint::Whole;
    if (periods == 0) return Repaint::None;
    // A ring replaced entirely leaves nothing to scroll.
    if (now.BufferSize < 3 || periods >= now.BufferSize - 1u) return Repaint::Whole;
    // At least one old closed slot remains to scroll: with 100 slots, 98 periods still give a
    // strip, 99 do not.
    return Repaint::Strip;
}
