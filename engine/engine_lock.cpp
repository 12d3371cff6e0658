/*
 * Maps the engine lock onto the process-wide critical section, nesting included.
 */
#include "engine/engine_lock.h"

#include "platform/os/dos.h"

void EnterEngineLock() {
    DosEnterCritSec();
}
void LeaveEngineLock() {
    DosExitCritSec();
}
