#include "cli/Interruption.h"

#include "cli/CliSupport.h"

#include <atomic>
#include <csignal>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Set from a signal handler, which may run on any of the process's threads (on Windows, on a
// thread of its own).
std::atomic<bool> Requested{false};
std::atomic<int> Signal{0};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

#ifdef _WIN32
constexpr int SigTerm = 15;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    // A second one ends the process as the system would.
    if (Requested.load())
        return FALSE;
    Signal.store(event == CTRL_C_EVENT ? SIGINT : SigTerm);
    Requested.store(true);
    return TRUE;
}
#else
extern "C" void OnSignal(int signal) {
    Signal.store(signal);
    Requested.store(true);
}
#endif

} // namespace

void WatchInterruptions() {
#ifdef _WIN32
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

bool InterruptRequested() {
    return Requested.load();
}

TStopToken InterruptToken() {
    return TStopToken(Requested);
}

int InterruptExitCode() {
    const int signal = Signal.load();
    return 128 + (signal != 0 ? signal : SIGINT);
}

int ReportInterrupted(const std::string& what, const std::string& target) {
    std::error_code error;
    const bool exists = std::filesystem::exists(FsPath(target), error);
    Report(target, what + " interrupted; " +
                       (exists ? "the file there is left as it was" : "nothing was written"));
    return InterruptExitCode();
}
