// The sample store's invariants, checked with every engine thread held off by the engine lock:
// for the fault tests and the long soak run.
#pragma once

#include <string>

namespace tarvo_test {

// The store's invariants, with every thread held off by the engine lock. Empty when they hold.
std::string BrokenInvariant();

// The pool holds the ring and the window with the sizes they were taken with, and nothing else:
// both are given back (the frees are checked), the whole pool is then free, and both are taken
// again with their contents. Empty when that holds.
std::string PoolMismatch();

} // namespace tarvo_test
