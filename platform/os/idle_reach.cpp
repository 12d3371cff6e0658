// Where the idle host goes and how far the idleness of idle-class threads reaches: the mechanism
// chosen for the system (idle_group) joined to the host that carries some of them out (idle_host).
#include "platform/os/idle_reach.h"

#include "platform/os/dos.h"
#include "platform/os/idle_host.h"
#include "platform/os/idle_scope.h"

namespace platform::detail {

std::function<bool()> HostPlacing(IdleMechanism mechanism, const IdleGroupOffer& offer) {
    switch (mechanism) {
    case IdleMechanism::V2TopIdleGroup:
        return [top = offer.V2Top] { return EnterV2TopIdleGroup(top); };
    case IdleMechanism::UserIdleScope:
        return [top = offer.V2Top, manager = offer.UserManagerGroup] {
            return EnterUserIdleScope(top, manager);
        };
    case IdleMechanism::SessionHost:
        return PlaceInOwnSession;
    case IdleMechanism::V1IdleGroup: // each counter thread goes into the group from this process
    case IdleMechanism::ClassAlone:
    case IdleMechanism::ClassInOwnGroup:
        break;
    }
    return nullptr;
}

} // namespace platform::detail

APIRET DosStartIdleHost() {
    using namespace platform::detail;
    if (const auto place = HostPlacing(ChosenIdleMechanism(), ChosenIdleOffer())) StartIdleHost(place);
    return NO_ERROR;
}

IdleReach DosQueryIdleReach() {
    using namespace platform::detail;
    switch (ChosenIdleMechanism()) {
    case IdleMechanism::ClassAlone:
        return IDLE_EVERY_GROUP;
    case IdleMechanism::V1IdleGroup:
        return IdleGroupPlacementFailed() ? IDLE_OWN_GROUP : IDLE_EVERY_GROUP;
    // Only while the host runs: without it, or once it is gone, the counters run in this process.
    case IdleMechanism::V2TopIdleGroup:
        return IdleHostRunning() ? IDLE_EVERY_GROUP : IDLE_OWN_GROUP;
    case IdleMechanism::UserIdleScope:
        return IdleHostRunning() ? IDLE_USER_GROUPS : IDLE_OWN_GROUP;
    case IdleMechanism::SessionHost:
        return IdleHostRunning() ? IDLE_SMALL_WEIGHT : IDLE_OWN_GROUP;
    case IdleMechanism::ClassInOwnGroup:
        break;
    }
    return IDLE_OWN_GROUP;
}
