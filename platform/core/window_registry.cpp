/*
 * Hands out numeric window handles that map to message sinks, and passes a posted message to the
 * handle's sink only while it is still registered. A single process-wide registry, built on first
 * use, guards both the handle counter and the map with one mutex.
 */
#include "platform/core/window_registry.h"

#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<WindowHandle, MessageSink*> sinks;
    WindowHandle next = 1;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

WindowHandle RegisterWindow(MessageSink* sink) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    WindowHandle handle = r.next++;
    // After the largest handle the counter wraps to kNoWindow, and this moves it on to 1, so 0 is
    // never handed out.
    if (r.next == kNoWindow) r.next = 1;
    r.sinks[handle] = sink;
    return handle;
}

void UnregisterWindow(WindowHandle window) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.sinks.erase(window);
}

bool PostUserMessage(WindowHandle window, unsigned number, std::uintptr_t wParam,
                     std::intptr_t lParam) {
    Registry& r = registry();
    // Delivering under the lock keeps a sink alive until its Deliver returns.
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.sinks.find(window);
    if (it == r.sinks.end()) return false;
    // Deliver runs while the registry mutex is held, so a sink that calls RegisterWindow,
    // UnregisterWindow or PostUserMessage from Deliver would deadlock.
    it->second->Deliver(UserMessage{number, wParam, lParam});
    return true;
}

}  // namespace platform
