/*
 * Saves a frame window's place, state and client colours in the user profile and brings them back.
 * Storing gathers a WindowState, encodes it into 32-bit words and writes them under the
 * application and key; restoring reads the record, and DecodeWindowState checks all of it before
 * the window is touched. The encoder and decoder must agree word for word, so a change of layout
 * needs both changed and a new RECORD_VERSION.
 */
#include "platform/pm/qt/saved_state.h"

#include "platform/pm/qt/window_pos.h"
#include "platform/pm/qt/window_table.h"

#include <QGuiApplication>
#include <QScreen>
#include <array>
#include <cstring>

namespace pmqt {
namespace {

constexpr ULONG RECORD_VERSION = 1;
// Version, four place values, state and count; each colour adds two words, so a record with two
// colours has 11 words, or 44 bytes.
constexpr ULONG HEADER_WORDS = 7;
constexpr LONG LARGEST_SIDE = 32767;
constexpr std::array<ULONG, 4> ColourIds{PP_FOREGROUNDCOLOR, PP_BACKGROUNDCOLOR, PP_FOREGROUNDCOLORINDEX,
                                         PP_BACKGROUNDCOLORINDEX}; // RGB first: the index ones win

// Lowest byte first whatever the machine's own order: 1 is stored as 01 00 00 00.
void Put(std::vector<BYTE>& bytes, ULONG value) {
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<BYTE>(value >> shift));
}

// The position counts words, not bytes, and is not checked here; the caller must have tested the
// length.
ULONG Get(const BYTE* bytes, ULONG word) {
    ULONG value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | bytes[word * 4 + i];
    return value;
}

bool IsColourId(ULONG id) {
    for (ULONG colourId : ColourIds)
        if (colourId == id) return true;
    return false;
}

// A place stored on a screen that is no longer there is moved back onto the desktop, so the
// window never comes back out of reach.
QRect OnSomeScreen(QRect outer) {
    // Any overlap with a screen is enough to leave the place alone.
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(outer)) return outer;
    const QRect desktop = DesktopArea();
    // QRect's right() is the last column inside, hence the + 1. On a desktop from 0 to 1919, a
    // window 800 wide stored at 3000 moves to 1920 - 800 = 1120. One wider than the desktop gets
    // the desktop's left edge, because the outer max wins.
    outer.moveLeft(std::max(desktop.left(), std::min(outer.left(), desktop.right() + 1 - outer.width())));
    outer.moveTop(std::max(desktop.top(), std::min(outer.top(), desktop.bottom() + 1 - outer.height())));
    return outer;
}

bool ReadStoredState(PCSZ application, PCSZ key, WindowState* state) {
    // The longest valid record, with four colours, takes 15 words or 60 bytes, so it fits.
    std::array<BYTE, 128> buffer{};
    ULONG length = buffer.size();
    return PrfQueryProfileData(HINI_USERPROFILE, application, key, buffer.data(), &length) &&
           DecodeWindowState(buffer.data(), length, state);
}

// Wayland tells no client where its windows are (and lets none place them).
bool WindowPlacesKnown() {
    // The prefix also matches variants such as wayland-egl.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

std::vector<BYTE> EncodeWindowState(const WindowState& state) {
    std::vector<BYTE> bytes;
    Put(bytes, RECORD_VERSION);
    for (LONG value : {state.x, state.y, state.cx, state.cy})
        Put(bytes, static_cast<ULONG>(value));
    Put(bytes, state.state);
    Put(bytes, static_cast<ULONG>(state.colours.size()));
    for (const ColourParam& colour : state.colours) {
        Put(bytes, colour.id);
        Put(bytes, colour.value);
    }
    return bytes;
}

bool DecodeWindowState(const BYTE* bytes, ULONG length, WindowState* state) {
    if (bytes == nullptr || length < HEADER_WORDS * 4 || length % 4 != 0) return false;
    if (Get(bytes, 0) != RECORD_VERSION) return false;
    const ULONG count = Get(bytes, 6);
    // The count is limited before it is multiplied; a huge one could otherwise wrap round and
    // match a short record.
    if (count > ColourIds.size() || length != (HEADER_WORDS + 2 * count) * 4) return false;
    // Filled apart from the caller's state, which stays untouched when a later check fails.
    WindowState decoded;
    decoded.x = static_cast<LONG>(Get(bytes, 1));
    decoded.y = static_cast<LONG>(Get(bytes, 2));
    decoded.cx = static_cast<LONG>(Get(bytes, 3));
    decoded.cy = static_cast<LONG>(Get(bytes, 4));
    decoded.state = Get(bytes, 5);
    if (decoded.cx <= 0 || decoded.cy <= 0 || decoded.cx > LARGEST_SIDE || decoded.cy > LARGEST_SIDE)
        return false;
    if (decoded.x < -LARGEST_SIDE || decoded.x > LARGEST_SIDE || decoded.y < -LARGEST_SIDE ||
        decoded.y > LARGEST_SIDE)
        return false;
    if (decoded.state & ~(SWP_MINIMIZE | SWP_MAXIMIZE)) return false;
    for (ULONG i = 0; i < count; ++i) {
        const ColourParam colour{Get(bytes, HEADER_WORDS + 2 * i), Get(bytes, HEADER_WORDS + 2 * i + 1)};
        // WinRestoreWindowPos sets every id in the record on the client, so only the known colour
        // ids may pass.
        if (!IsColourId(colour.id)) return false;
        decoded.colours.push_back(colour);
    }
    *state = decoded;
    return true;
}

} // namespace pmqt

using namespace pmqt;

BOOL WinStoreWindowPos(PCSZ application, PCSZ key, HWND frame) {
    const Window* record = FindWindow(frame);
    if (record == nullptr || !record->widget || !record->widget->isWindow()) return FALSE;
    QWidget* widget = record->widget;
    WindowState state;
    // The normal place and size, also of a minimised or maximised window, so that it comes back
    // to them when restored.
    const bool normal = !(widget->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized));
    // normalGeometry() leaves out the frame, so the margins are added to get the same outer
    // rectangle as in the normal case.
    const QRect outer =
        normal ? OuterGeometry(widget) : widget->normalGeometry().marginsAdded(FrameMarginsOf(widget));
    DesktopRectOf(outer, &state.x, &state.y, &state.cx, &state.cy);
    // What Qt reports as the place there is made up: the place stored before (an X11 session's)
    // is kept, so that it is still there for the next X11 session.
    WindowState stored;
    // Without a valid earlier record, the place Qt reports is written as it is.
    if (!WindowPlacesKnown() && ReadStoredState(application, key, &stored)) {
        state.x = stored.x;
        state.y = stored.y;
    }
    if (widget->windowState() & Qt::WindowMinimized) state.state |= SWP_MINIMIZE;
    if (widget->windowState() & Qt::WindowMaximized) state.state |= SWP_MAXIMIZE;
    if (const Window* client = FindWindow(record->client)) {
        // Going through ColourIds rather than the client's map fixes the order in the record, and
        // restoring sets the colours in that same order. Values that are not exactly one word long
        // are left out.
        for (ULONG id : ColourIds) {
            auto found = client->presParams.find(id);
            if (found == client->presParams.end() || found->second.size() != 4) continue;
            ULONG value;
            std::memcpy(&value, found->second.data(), 4);
            state.colours.push_back(ColourParam{id, value});
        }
    }
    const std::vector<BYTE> bytes = EncodeWindowState(state);
    return PrfWriteProfileData(HINI_USERPROFILE, application, key, bytes.data(),
                               static_cast<ULONG>(bytes.size()));
}

BOOL WinRestoreWindowPos(PCSZ application, PCSZ key, HWND frame) {
    const Window* record = FindWindow(frame);
    if (record == nullptr || !record->widget || !record->widget->isWindow()) return FALSE;
    WindowState state;
    if (!ReadStoredState(application, key, &state)) return FALSE;
    QWidget* widget = record->widget;
    // The normal place is set before the state, so that a window coming back maximised or
    // minimised has it to return to.
    SetOuterGeometry(widget, OnSomeScreen(GlobalRectOf(state.x, state.y, state.cx, state.cy)));
    Qt::WindowStates windowState = Qt::WindowNoState;
    if (state.state & SWP_MINIMIZE) windowState |= Qt::WindowMinimized;
    if (state.state & SWP_MAXIMIZE) windowState |= Qt::WindowMaximized;
    widget->setWindowState(windowState);
    // Each WinSetPresParam below sends the client a message; with the handle copied first, the
    // loop does not depend on the record any more.
    const HWND client = record->client;
    for (const ColourParam& colour : state.colours) {
        ULONG value = colour.value;
        WinSetPresParam(client, colour.id, sizeof value, &value);
    }
    return TRUE;
}
