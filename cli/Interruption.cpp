#include "cli/Interruption.h"

#include "cli/CliSupport.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Set from a signal handler, which may run on any of the process's threads (on Windows, on a
// thread of its own).
std::atomic<bool> Requested{false};
std::atomic<int> Signal{0};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

std::mutex WakeMutex;
std::function<void()> Wake; // guarded by WakeMutex

void CallWake() {
    const std::lock_guard lock(WakeMutex);
    if (Wake)
        Wake();
}

#ifdef _WIN32
constexpr int SigTerm = 15;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    // A second one ends the process as the system would.
    if (Requested.load())
        return FALSE;
    Signal.store(event == CTRL_C_EVENT ? SIGINT : SigTerm);
    Requested.store(true);
    CallWake(); // the system runs this handler on a thread of its own
    return TRUE;
}
#else
// The handler may only set the flags and write to this pipe; a thread reads it and wakes.
int WakePipe[2] = {-1, -1};

extern "C" void OnSignal(int signal) {
    const int code = errno;
    Signal.store(signal);
    Requested.store(true);
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(WakePipe[1], &byte, 1);
    errno = code;
}

void StartWakeThread() {
    if (::pipe(WakePipe) != 0)
        return; // without it a signal still ends the work, at the loop's next look
    ::fcntl(WakePipe[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(WakePipe[1], F_SETFD, FD_CLOEXEC);
    ::fcntl(WakePipe[1], F_SETFL, O_NONBLOCK);
    // Lives as long as the process, blocked in read.
    std::thread([] {
        for (;;) {
            char byte = 0;
            const ssize_t got = ::read(WakePipe[0], &byte, 1);
            if (got == 1)
                CallWake();
            else if (got == 0 || errno != EINTR)
                return;
        }
    }).detach();
}
#endif

} // namespace

void WatchInterruptions() {
#ifdef _WIN32
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
    static std::once_flag started;
    std::call_once(started, StartWakeThread);
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

void SetInterruptWake(std::function<void()> wake) {
    const std::lock_guard lock(WakeMutex);
    Wake = std::move(wake);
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
