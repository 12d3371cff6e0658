// Menu and dialog templates: the program's resources as data tables. The program binds its
// tables once at start-up; WinLoadMenu, WinLoadDlg and WinDlgBox then find them by id.
#pragma once

#include <span>

#include "platform/os/os2types.h"

enum class ControlKind { PushButton, CheckBox, EntryField, StaticText, GroupBox };

// One presentation parameter of a control: a colour value, or a font "points.Face".
struct PresParamTemplate {
    ULONG id;
    ULONG value;       // for colour parameters
    const char* text;  // for PP_FONTNAMESIZE; null otherwise
};

// Positions and sizes in dialog units: x in quarters of the font's average character width, y in
// eighths of its height, from the lower-left corner of the dialog. cx = cy = -1 with
// SS_AUTOSIZE sizes a static text to its text. "~" marks a mnemonic.
struct ControlTemplate {
    ControlKind kind;
    USHORT id;
    const char* text;
    SHORT x, y, cx, cy;
    ULONG style;
    std::span<const PresParamTemplate> presParams;
};

struct DialogTemplate {
    USHORT id;
    const char* title;
    SHORT x, y, cx, cy;
    ULONG frameFlags;
    ULONG style;
    std::span<const ControlTemplate> controls;
};

struct MenuItemTemplate {
    USHORT id;
    const char* text;
    ULONG style;
};

struct MenuTemplate {
    USHORT id;
    std::span<const MenuItemTemplate> items;
};

struct ResourceTable {
    std::span<const MenuTemplate> menus;
    std::span<const DialogTemplate> dialogs;
};

// Binds the resources that module 0 (the program itself) stands for.
void PmBindResources(const ResourceTable& resources);
