// When the graph may scroll and draw only its new strip, and every cause of a whole repaint.
#include "ui/logic/repaint_choice.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// Checks ChooseRepaint with pairs of picture states, the one last painted and the one wanted now.
// Both start as copies of SHOWN; a case then alters one field of either copy, the number of new
// periods or the flag that tells whether the samples agree. With equal states and agreeing samples
// the number of periods alone picks between nothing, a strip and the whole picture. A difference
// in state asks for the whole picture.
constexpr PictureState SHOWN = {true, 400, 300, 100000, 0.003f, 1000, 1000, 0x11, -1, -2, 0};

TEST(ChooseRepaint, ScrollsOnlyWhenPeriodsAreAllThatChanged) {
    struct Case {
        const char* cause;
        // Gets both copies because the unpainted case alters the shown state, while the other
        // changes go into the new one.
        std::function<void(PictureState& shown, PictureState& now)> change;
        ULONG periods;
        bool samplesAgree;
        Repaint expected;
    } cases[] = {
        {"one new period", [](PictureState&, PictureState&) {}, 1, true, Repaint::Strip},
        {"several new periods", [](PictureState&, PictureState&) {}, 10, true, Repaint::Strip},
        {"nothing new", [](PictureState&, PictureState&) {}, 0, true, Repaint::None},
        {"nothing painted yet", [](PictureState& shown, PictureState&) { shown.Painted = false; }, 1, true,
         Repaint::Whole},
        {"a new width", [](PictureState&, PictureState& s) { s.Width = 401; }, 1, true, Repaint::Whole},
        {"a new height", [](PictureState&, PictureState& s) { s.Height = 299; }, 1, true, Repaint::Whole},
        {"a new scale: MaxCount", [](PictureState&, PictureState& s) { s.MaxCount = 100001; }, 1, true,
         Repaint::Whole},
        {"a new scale: YScale", [](PictureState&, PictureState& s) { s.YScale = 0.004f; }, 1, true,
         Repaint::Whole},
        {"a new ring size", [](PictureState&, PictureState& s) { s.BufferSize = 999; }, 1, true,
         Repaint::Whole},
        {"a new period", [](PictureState&, PictureState& s) { s.Period = 100; }, 1, true, Repaint::Whole},
        {"a switch of view", [](PictureState&, PictureState& s) { s.Flags ^= 0x20; }, 1, true,
         Repaint::Whole},
        {"another counting mode", [](PictureState&, PictureState& s) { s.Flags ^= 0x02; }, 0, true,
         Repaint::Whole},
        {"a new line colour", [](PictureState&, PictureState& s) { s.Foreground = 4; }, 1, true,
         Repaint::Whole},
        {"a new background", [](PictureState&, PictureState& s) { s.Background = 7; }, 0, true,
         Repaint::Whole},
        {"processors come or go", [](PictureState&, PictureState& s) { s.Processors = 3; }, 1, true,
         Repaint::Whole},
        {"the ring rescaled, cleared or lapped", [](PictureState&, PictureState&) {}, 1, false,
         Repaint::Whole},
        {"the whole ring new", [](PictureState&, PictureState&) {}, 999, true, Repaint::Whole},
        {"the last period before the whole ring is new", [](PictureState&, PictureState&) {}, 998, true,
         Repaint::Strip},
    };
    // A changed state outranks the count: a flipped 0x02 bit or a new background means a whole
    // repaint even with 0 new periods. At the upper end, a ring of 1000 slots has 999 closed ones,
    // so 999 new periods leave nothing to scroll and 998 leave one old slot.
    for (const Case& c : cases) {
        PictureState shown = SHOWN;
        PictureState now = SHOWN;
        c.change(shown, now);
        EXPECT_EQ(int(ChooseRepaint(shown, now, c.periods, c.samplesAgree)), int(c.expected)) << c.cause;
    }
}

TEST(ChooseRepaint, RingsTooSmallToScrollAreRepaintedWhole) {
    // The same state goes in twice, so only the ring size can force the result: of 2 slots one is
    // closed, and a single new period replaces it.
    PictureState shown = SHOWN;
    shown.BufferSize = 2;
    EXPECT_EQ(ChooseRepaint(shown, shown, 1, true), Repaint::Whole);
}

} // namespace
