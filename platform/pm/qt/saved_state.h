// The stored state of a frame window: its outer place and size on the desktop (of the normal
// state when it is minimised or maximised), that state, and its client's colour parameters.
// Kept as a little-endian record: version, x, y, cx, cy, state bits, parameter count, then
// (id, value) pairs, all 32-bit.
#pragma once

#include "platform/pm/pm.h"

#include <vector>

namespace pmqt {

struct ColourParam {
    ULONG id;
    ULONG value;
};

struct WindowState {
    LONG x = 0, y = 0, cx = 0, cy = 0;
    ULONG state = 0; // SWP_MINIMIZE, SWP_MAXIMIZE
    std::vector<ColourParam> colours;
};

std::vector<BYTE> EncodeWindowState(const WindowState& state);
// False for a record of another version, of the wrong length or with impossible values.
bool DecodeWindowState(const BYTE* bytes, ULONG length, WindowState* state);

} // namespace pmqt
