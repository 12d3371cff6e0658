/*
 * Paints into a real client window, grabs the result as an image and checks single pixels against
 * the coordinates that were drawn. A test puts its drawing into the shared Drawing, which
 * DrawingProc runs on WM_PAINT between the white background and the end of the paint. Coordinates
 * count from the lower left in the drawing calls and in PixelAt alike. The fixture measures the
 * client after the frame is shown, and TearDown empties Drawing before the window goes. The colour
 * table test needs no window.
 */
#include "platform/pm/qt/pm_testing.h"
#include "tests/pm/window_services.h"

#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

std::function<void(HPS)> Drawing;

MRESULT DrawingProc(HWND window, ULONG message, MPARAM mp1, MPARAM mp2) {
    if (message != WM_PAINT) return WinDefWindowProc(window, message, mp1, mp2);
    RECTL update;
    HPS ps = WinBeginPaint(window, nullptr, &update);
    // The white ground comes first, so a pixel that Drawing leaves alone reads as white in the
    // checks.
    WinFillRect(ps, &update, CLR_WHITE);
    if (Drawing) Drawing(ps);
    WinEndPaint(ps);
    return nullptr;
}

class Painting : public ::testing::Test {
  protected:
    void SetUp() override {
        StartWindowServices();
        WinRegisterClass(0, "PaintTest", DrawingProc, CS_SIZEREDRAW, 0);
        ULONG flags = FCF_TITLEBAR | FCF_SIZEBORDER;
        frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "PaintTest", "Test", 0, 0, 0, &client);
        WinSetWindowPos(frame, 0, 0, 0, 60, 50, SWP_SIZE | SWP_MOVE | SWP_SHOW);
        // The size is read from the widget below, so the show and resize have to be carried
        // through first.
        pmtest::Pump();
        // The frame's size is the outer one; the client gets what lies inside its decorations.
        const QWidget* widget = pmtest::WidgetOf(client);
        width = widget->width();
        height = widget->height();
    }
    void TearDown() override {
        // Emptied before the window is destroyed: the function may hold references to locals of
        // the finished test, such as paints, and a late WM_PAINT would use them.
        Drawing = nullptr;
        WinDestroyWindow(frame);
    }
    HWND frame = 0;
    HWND client = 0;
    int width = 0;
    int height = 0;
};

TEST_F(Painting, ClientRectangleHasItsOriginAtTheLowerLeft) {
    RECTL rectangle;
    ASSERT_TRUE(WinQueryWindowRect(client, &rectangle));
    EXPECT_EQ(rectangle.xLeft, 0);
    EXPECT_EQ(rectangle.yBottom, 0);
    EXPECT_EQ(rectangle.xRight, width);
    EXPECT_EQ(rectangle.yTop, height);
    EXPECT_GT(width, 30);
    EXPECT_GT(height, 20);
}

TEST_F(Painting, FillCoversTheLowerLeftCornerWithExclusiveEdges) {
    Drawing = [](HPS ps) {
        // Left, bottom, right, top, with right and top excluded: 0 to 10 colours pixels 0 to 9, so
        // (9, 9) is red and (10, 9) and (9, 10) stay white.
        const RECTL corner{0, 0, 10, 10};
        WinFillRect(ps, &corner, CLR_RED);
    };
    const QImage image = pmtest::Grab(client);
    ASSERT_EQ(image.height(), height);
    EXPECT_EQ(pmtest::PixelAt(image, 0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(pmtest::PixelAt(image, 9, 9), qRgb(255, 0, 0));
    EXPECT_EQ(pmtest::PixelAt(image, 10, 9), qRgb(255, 255, 255));
    EXPECT_EQ(pmtest::PixelAt(image, 9, 10), qRgb(255, 255, 255));
    // A fill measured from the top would land here, so white in the top row proves the direction
    // of y.
    EXPECT_EQ(pmtest::PixelAt(image, 0, height - 1), qRgb(255, 255, 255));
}

TEST_F(Painting, LinesLandOnThePixelsOfTheirPoints) {
    const LONG top = height - 1;
    Drawing = [top](HPS ps) {
        GpiSetColor(ps, CLR_BLUE);
        // Both ends of a line are coloured, unlike the edges of a fill. The second line starts
        // where the first ended, at (20, 0), and top is height - 1, the last row inside the
        // client.
        const POINTL from{2, 0}, across{20, 0}, up{20, top};
        GpiMove(ps, &from);
        GpiLine(ps, &across);
        GpiLine(ps, &up);
    };
    const QImage image = pmtest::Grab(client);
    for (int x : {2, 11, 20})
        EXPECT_EQ(pmtest::PixelAt(image, x, 0), qRgb(0, 0, 255)) << x;
    for (int y : {0, 15, top})
        EXPECT_EQ(pmtest::PixelAt(image, 20, y), qRgb(0, 0, 255)) << y;
    // The neighbours stay white: the line starts at x = 2 exactly and is one pixel thick.
    EXPECT_EQ(pmtest::PixelAt(image, 1, 0), qRgb(255, 255, 255));
    EXPECT_EQ(pmtest::PixelAt(image, 2, 1), qRgb(255, 255, 255));
    EXPECT_EQ(pmtest::PixelAt(image, 21, 15), qRgb(255, 255, 255));
}

TEST_F(Painting, DrawingThroughGetPsDuringPaintLandsOnTheSamePicture) {
    const HWND window = client;
    const LONG w = width, h = height;
    Drawing = [window, w, h](HPS) {
        // The space handed in by the paint is left unused. One fetched separately while the paint
        // is under way must reach the same picture, on top of the white already filled in.
        HPS own = WinGetPS(window);
        const RECTL top{0, h - 5, w, h};
        WinFillRect(own, &top, CLR_GREEN);
        WinReleasePS(own);
    };
    const QImage image = pmtest::Grab(client);
    // The strip covers rows height - 5 to height - 1, so height - 3 is green and height - 6 lies
    // just below it.
    EXPECT_EQ(pmtest::PixelAt(image, 5, height - 3), qRgb(0, 255, 0));
    EXPECT_EQ(pmtest::PixelAt(image, 5, height - 6), qRgb(255, 255, 255));
}

TEST_F(Painting, BitsStretchOverTheirRectangleTopRowFirstWithHardEdges) {
    Drawing = [](HPS ps) {
        // Two rows of two pixels: red, green on top; blue, red below; into 20 x 20 at the corner.
        const BYTE pixels[] = {0, 1, 2, 0};
        // The bytes in pixels are indices into this table: 0 is red, 1 green, 2 blue. Each source
        // pixel becomes a block of 10 x 10, so the first row, red and green, fills y from 10 to
        // 19.
        const ULONG colours[] = {0xFF0000, 0x00FF00, 0x0000FF};
        const RECTL target{0, 0, 20, 20};
        EXPECT_TRUE(GpiDrawBits(ps, pixels, 2, 2, colours, 3, &target));
    };
    const QImage image = pmtest::Grab(client);
    // The points lie on both sides of the inner edges: (9, 10) is pure red and (10, 10) pure
    // green, so nothing is blended. The last two lie just past the excluded right and top edges.
    struct Case {
        int x, y;
        QRgb colour;
    } cases[] = {
        {0, 19, qRgb(255, 0, 0)}, {9, 10, qRgb(255, 0, 0)},  {10, 10, qRgb(0, 255, 0)}, {19, 19, qRgb(0, 255, 0)},
        {0, 0, qRgb(0, 0, 255)},  {9, 9, qRgb(0, 0, 255)},   {10, 9, qRgb(255, 0, 0)},  {19, 0, qRgb(255, 0, 0)},
        {20, 0, qRgb(255, 255, 255)}, {0, 20, qRgb(255, 255, 255)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pmtest::PixelAt(image, c.x, c.y), c.colour) << c.x << ", " << c.y;
}

// The strip after a scroll reaches the screen inside the call, not at the loop's next turn; only
// the window's own thread may paint it.
TEST_F(Painting, UpdateWindowPaintsWhatIsInvalidInsideTheCall) {
    // Uses up anything still invalid from SetUp, which would otherwise be added to the count.
    pmtest::Pump();
    int paints = 0;
    Drawing = [&paints](HPS) { ++paints; };
    const RECTL strip{0, 0, 5, 5};
    ASSERT_TRUE(WinInvalidateRect(client, &strip, FALSE));
    // Invalidating only marks the strip; the paint has to come from the update call that follows.
    EXPECT_EQ(paints, 0);
    EXPECT_TRUE(WinUpdateWindow(client));
    EXPECT_EQ(paints, 1);
    pmtest::Pump();
    EXPECT_EQ(paints, 1) << "nothing was left for the loop to paint";
    // Starts as TRUE so that the FALSE checked below can only have come from the call.
    BOOL fromAnotherThread = TRUE;
    std::thread([this, &fromAnotherThread] { fromAnotherThread = WinUpdateWindow(client); }).join();
    EXPECT_FALSE(fromAnotherThread);
    EXPECT_FALSE(WinUpdateWindow(0));
}

// Exact table values and near misses: 0x010101 goes to black and 0xE01010 to red, while 0xCCCCCC
// and 0xC0C0C0 share one pale grey.
TEST(ColourTable, NearestIndexOfAnRgbValue) {
    const struct {
        ULONG rgb;
        LONG index;
    } cases[] = {
        {0x000000, CLR_BLACK},     {0x010101, CLR_BLACK},    {0xFFFFFF, CLR_WHITE},
        {0xF0F0F0, CLR_WHITE},     {0xFF0000, CLR_RED},      {0xE01010, CLR_RED},
        {0x0000FF, CLR_BLUE},      {0x00FF00, CLR_GREEN},    {0xFF00FF, CLR_PINK},
        {0x00FFFF, CLR_CYAN},      {0xFFFF00, CLR_YELLOW},   {0x808080, CLR_DARKGRAY},
        {0x000080, CLR_DARKBLUE},  {0x800000, CLR_DARKRED},  {0x800080, CLR_DARKPINK},
        {0x008000, CLR_DARKGREEN}, {0x008080, CLR_DARKCYAN}, {0x808000, CLR_BROWN},
        {0xCCCCCC, CLR_PALEGRAY},  {0xC0C0C0, CLR_PALEGRAY}, {0x7F7F7F, CLR_DARKGRAY},
        {0xFF000000, CLR_BLACK}, // bits above the colour are ignored
    };
    // No presentation space is passed, so the answer cannot depend on one. As a 32-bit LONG,
    // 0xFF000000 is negative and must still match black.
    for (const auto& c : cases)
        EXPECT_EQ(GpiQueryColorIndex(nullptr, 0, LONG(c.rgb)), c.index) << std::hex << c.rgb;
}

} // namespace
