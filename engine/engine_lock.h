// The engine's lock: the process-wide lock under which the engine's shared state changes shape.
#pragma once

// Nests: a holder may enter again, and it is released when every enter has had its leave.
void EnterEngineLock();
void LeaveEngineLock();
