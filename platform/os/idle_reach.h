// Internal to platform/os: the placing of the idle host for a mechanism, or none where a host
// cannot help (its counters would compete as they do in this process).
#pragma once

#include "platform/os/idle_group.h"

#include <functional>

namespace platform::detail {

std::function<bool()> HostPlacing(IdleMechanism mechanism, const IdleGroupOffer& offer);

} // namespace platform::detail
