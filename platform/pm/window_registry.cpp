/*
 * Maps handles to rectangles and repaint requests under one reader-writer lock. Queries and
 * invalidations share the lock, while registering, updating and removing take it alone. A repaint
 * request runs with the shared lock held, which is what lets UnregisterWindow promise that none
 * runs after it returns.
 */
#include "platform/pm/window_registry.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace pm {
namespace {

struct Entry {
    RECTL rectangle;
    InvalidateRequest invalidate;
};

struct Registry {
    std::shared_mutex mutex;
    std::unordered_map<HWND, Entry> windows;
    // Handles start above the special ones (HWND_DESKTOP, HWND_TOP, HWND_BOTTOM).
    HWND next = 0x100;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

} // namespace

HWND RegisterWindow(const RECTL& rectangle, InvalidateRequest invalidate) {
    Registry& registry = TheRegistry();
    std::unique_lock lock(registry.mutex);
    // Counted up under the exclusive lock, so two threads registering at once get different
    // handles.
    const HWND window = registry.next++;
    registry.windows.emplace(window, Entry{rectangle, std::move(invalidate)});
    return window;
}

HWND RegisterWindow(const RECTL& rectangle, std::function<void()> invalidate) {
    // Wraps the request so that the rectangle is dropped; an empty function is accepted and does
    // nothing.
    return RegisterWindow(rectangle, [invalidate = std::move(invalidate)](const RECTL*) {
        if (invalidate) invalidate();
    });
}

void UnregisterWindow(HWND window) {
    Registry& registry = TheRegistry();
    // Waits until each WinInvalidateRect in progress has left its request.
    std::unique_lock lock(registry.mutex);
    registry.windows.erase(window);
}

void UpdateWindowRect(HWND window, const RECTL& rectangle) {
    Registry& registry = TheRegistry();
    std::unique_lock lock(registry.mutex);
    // A size for a window already removed is ignored.
    if (auto found = registry.windows.find(window); found != registry.windows.end())
        found->second.rectangle = rectangle;
}

} // namespace pm

BOOL WinQueryWindowRect(HWND window, RECTL* rectangle) {
    pm::Registry& registry = pm::TheRegistry();
    std::shared_lock lock(registry.mutex);
    auto found = registry.windows.find(window);
    // On failure the caller's rectangle is left untouched.
    if (found == registry.windows.end() || rectangle == nullptr) return FALSE;
    *rectangle = found->second.rectangle;
    return TRUE;
}

BOOL WinInvalidateRect(HWND window, const RECTL* rectangle, BOOL /*includeChildren*/) {
    pm::Registry& registry = pm::TheRegistry();
    std::shared_lock lock(registry.mutex);
    auto found = registry.windows.find(window);
    if (found == registry.windows.end()) return FALSE;
    // The request must not register, update or remove a window on this thread: that would wait for
    // the lock held here and never return.
    if (found->second.invalidate) found->second.invalidate(rectangle);
    return TRUE;
}
