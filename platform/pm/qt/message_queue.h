// The posted-message queue of the GUI thread and the loops that drain it.
#pragma once

#include "platform/pm/pm.h"

#include <functional>

namespace pmqt {

// Takes the next posted message, if any.
bool TakePostedMessage(QMSG* message);
// Puts a message back at the head of the queue (a nested loop hands WM_QUIT on to the outer one).
void RequeueAtFront(const QMSG& message);
// Waits in the toolkit's event processing until something happens (a post wakes it).
void ProcessToolkitEvents();
// Dispatches posted messages and toolkit events until done() holds. A WM_QUIT met on the way is
// left at the head of the queue for the outer loop, and ends this one too.
void RunNestedLoop(const std::function<bool()>& done);

} // namespace pmqt
