#include "cli/Interruption.h"

#include <atomic>
#include <csignal>

namespace {

// Set from a signal handler, which may run on any of the process's threads.
std::atomic<bool> Requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnSignal(int) {
    Requested.store(true);
}

} // namespace

void WatchInterruptions() {
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool InterruptRequested() {
    return Requested.load();
}
