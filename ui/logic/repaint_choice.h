// Whether the graph, after the engine has closed periods, can scroll and draw only its new strip
// or must be repainted whole. Pure function: no window, no shared state.
#pragma once

#include "platform/os/os2types.h"

// What a picture of the graph was drawn from, beyond the samples themselves.
struct PictureState {
    bool Painted; // false until a first whole paint, and after the window has been exposed
    LONG Width;
    LONG Height;
    ULONG MaxCount;
    float YScale;
    USHORT BufferSize;
    ULONG Period;
    ULONG Flags; // the view, counting mode, auto size, averaging
    LONG Foreground;
    LONG Background;
    ULONG Processors;
};

enum class Repaint {
    None,  // nothing new to show
    Strip, // scroll by the new periods' columns and draw the strip they uncover
    Whole, // repaint the whole client
};

// shown: what the picture on screen was drawn from; now: what the engine holds now. periods is
// how many periods closed since (the ring's WritePos moved on that far, modulo its size), and
// samplesAgree whether the samples both pictures share are the same, moved on by those periods:
// a ring rescaled, cleared or lapped in between does not agree.
Repaint ChooseRepaint(const PictureState& shown, const PictureState& now, ULONG periods, bool samplesAgree);
