// The About dialog on a real window and a real sample store: Recalibrate takes the ring's peak
// as the new full-idle count, down or up, and rescales; Ok ends the dialog with 0.
#include "engine/consumer.h"
#include "engine/counters.h"
#include "engine/parameters.h"
#include "engine/sample_store.h"
#include "engine/sampler.h"
#include "engine/scale_math.h"
#include "tests/ui/dialog_owner.h"
#include "ui/dialogs.h"
#include "ui/resources/ids.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using namespace tarvo_test;

const testing::Environment* const Environment = testing::AddGlobalTestEnvironment(new WindowEnvironment);
const testing::Environment* const ToolkitEnd = testing::AddGlobalTestEnvironment(new ToolkitEndEnvironment);

// Presses the buttons as soon as the dialog is up, in this order, through the real procedure.
std::vector<ULONG> Presses;

MRESULT PressingAboutProc(HWND dialog, ULONG message, MPARAM mp1, MPARAM mp2) {
    const MRESULT result = AboutDlgProc(dialog, message, mp1, mp2);
    if (message == WM_INITDLG)
        for (ULONG command : Presses)
            WinPostMsg(dialog, WM_COMMAND, MPFROMLONG(command), MPVOID());
    return result;
}

class AboutDialogTest : public testing::Test {
  protected:
    void SetUp() override {
        client_ = OwnerWindow();
        Parameters = {1, 50, 1000, 3, 0};
        CreateSampleStore();
    }
    void TearDown() override { ReleaseSampleStore(); }

    // Fills the closed slots; the slot being counted stays 0.
    void FillRing(ULONG count) {
        ULONG* ring = SampleRing.load();
        std::fill(ring, ring + Parameters.BufferSize, count);
        ring[WritePos.load()] = 0;
    }
    ULONG Run(std::vector<ULONG> presses) {
        Presses = std::move(presses);
        return WinDlgBox(HWND_DESKTOP, client_, PressingAboutProc, 0, IDD_ABOUT, &client_);
    }
    float ExpectedYScale() const {
        RECTL rectangle{};
        WinQueryWindowRect(client_, &rectangle);
        return YScaleFor(rectangle.yTop - rectangle.yBottom + 1, Parameters.MaxCount);
    }

    HWND client_ = 0;
};

TEST_F(AboutDialogTest, RecalibrateLowersTheCountToTheRingsPeakAndRescales) {
    Parameters.MaxCount = 5000;
    FillRing(1200);
    SampleRing.load()[(WritePos.load() + 7) % 50] = 3000;
    EXPECT_EQ(Run({IDC_RECALIBRATE, DID_OK}), 0u);
    EXPECT_EQ(Parameters.MaxCount, 3000u);
    EXPECT_FLOAT_EQ(YScale, ExpectedYScale());
}

TEST_F(AboutDialogTest, RecalibrateRaisesItAsWell) {
    Parameters.MaxCount = 100;
    FillRing(900);
    EXPECT_EQ(Run({IDC_RECALIBRATE, DID_OK}), 0u);
    EXPECT_EQ(Parameters.MaxCount, 900u);
    EXPECT_FLOAT_EQ(YScale, ExpectedYScale());
}

TEST_F(AboutDialogTest, RightAfterStartTheRingHoldsTheRestoredCount) {
    Parameters.MaxCount = 1; // the store was filled with it
    EXPECT_EQ(Run({IDC_RECALIBRATE, IDC_RECALIBRATE, DID_OK}), 0u);
    EXPECT_EQ(Parameters.MaxCount, 1u);
}

TEST_F(AboutDialogTest, OkAloneLeavesTheCalibration) {
    Parameters.MaxCount = 4321;
    FillRing(10);
    EXPECT_EQ(Run({DID_OK}), 0u);
    EXPECT_EQ(Parameters.MaxCount, 4321u);
}

} // namespace
