// Where each error report comes from: the context passed to ReportError and FatalError, shown by
// the listener beside the message. It names the reporting routine with "()" and, for a routine
// that reports at several points, the event. Listeners and scripts match on these texts, so they
// stay exactly as they are, the two of another form (UM_CHILDCLOSING's and the Colours dialog's)
// included. One plain definition a line, no escapes: tests/e2e/lib.sh reads them from here.
#pragma once

// Reported in engine/
inline constexpr char CONTEXT_RESTORE_PARAMETERS[] = "RestoreParameters()";
inline constexpr char CONTEXT_SAVE_PARAMETERS[] = "SaveParameters()";
inline constexpr char CONTEXT_INIT_MEMORY_POOL[] = "InitMemoryPool()";
inline constexpr char CONTEXT_DEALLOC_MEMORY_POOL[] = "DeallocMemoryPool()";
inline constexpr char CONTEXT_CLIENT_WM_CREATE[] = "ClientWndProc() WM_CREATE";
inline constexpr char CONTEXT_CLIENT_WM_CLOSE[] = "ClientWndProc() WM_CLOSE";
inline constexpr char CONTEXT_FOLLOW_PROCESSORS[] = "FollowProcessors()";
inline constexpr char CONTEXT_CLOSE_PERIOD[] = "ClosePeriod()";

// Reported in settings/
inline constexpr char CONTEXT_CLIENT_OPENING_PROFILE[] = "ClientWndProc() Opening profile";
inline constexpr char CONTEXT_CLIENT_WM_SAVEAPPLICATION[] = "ClientWndProc() WM_SAVEAPPLICATION";
inline constexpr char CONTEXT_CLIENT_STORING_WINDOW[] = "ClientWndProc() Storing window state";
inline constexpr char CONTEXT_STORE_DIALOG_POS[] = "StoreDialogPos()";

// Reported in ui/
inline constexpr char CONTEXT_CLIENT_UM_CHILDCLOSING[] = "TARVO UM_CHILDCLOSING";
inline constexpr char CONTEXT_COLOURS_WM_INITDLG[] = "ColoursDlgProc():WM_INITDLG";
