// The meter's whole run on the main thread: the window system, the main window, the message loop
// and the teardown. It does not return: the process ends inside.
#pragma once

[[noreturn]] void RunMeter();
