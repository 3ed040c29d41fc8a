#include "cli/Interruption.h"

#include "cli/CliSupport.h"

#include <QFileInfo>

#include <atomic>
#include <csignal>

namespace {

// Set from a signal handler, which may run on any of the process's threads.
std::atomic<bool> Requested{false};
std::atomic<int> Signal{0};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnSignal(int signal) {
    Signal.store(signal);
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

TStopToken InterruptToken() {
    return TStopToken(Requested);
}

int InterruptExitCode() {
    const int signal = Signal.load();
    return 128 + (signal != 0 ? signal : SIGINT);
}

int ReportInterrupted(const QString& what, const std::string& target) {
    const QString path = DisplayPath(target);
    Report(path, QStringLiteral("%1 interrupted; %2")
                     .arg(what, QFileInfo::exists(path)
                                    ? QStringLiteral("the file there is left as it was")
                                    : QStringLiteral("nothing was written")));
    return InterruptExitCode();
}
