// Why a named semaphore could not be had, for the one line a fatal end prints on a terminal.
#pragma once

namespace platform {

// True once this process has been refused a system-wide semaphore name because another
// process holds it: another instance of the program is running.
bool SemaphoreNameRefused();

} // namespace platform
