#include "OrvaneVersion.h"
#include "audio/StreamSaver.h"
#include "emulator/EmulatorOptions.h"
#include "emulator/UhidFile.h"
#include "emulator/VoiceEmulator.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <poll.h>
#include <sched.h>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t StopRequested = 0;
// The kernel starts a device within milliseconds when a driver for it is loaded.
constexpr int StartHintMs = 3000;

void OnStopSignal(int) {
    StopRequested = 1;
}

// Signals stay blocked except inside ppoll, so that a Ctrl-C cannot slip in between the check
// of the flag and the wait.
sigset_t BlockStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGHUP);
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &blocked, &previous);
    sigdelset(&previous, SIGINT);
    sigdelset(&previous, SIGTERM);
    sigdelset(&previous, SIGHUP);
    return previous;
}

// Waits until the device has an event or a stop is requested; timeoutMs < 0 waits for ever.
// 1: an event is there, 0: timed out or stopped, -1: the wait failed.
int Wait(int fd, int timeoutMs, const sigset_t& waitMask) {
    pollfd watched{fd, POLLIN, 0};
    timespec timeout{timeoutMs / 1000, long(timeoutMs % 1000) * 1000000L};
    const int ready = ppoll(fd >= 0 ? &watched : nullptr, fd >= 0 ? 1 : 0,
                            timeoutMs >= 0 ? &timeout : nullptr, &waitMask);
    if (ready < 0) {
        return errno == EINTR ? 0 : -1;
    }
    return ready > 0 ? 1 : 0;
}

// uhid queues output reports without making the writer wait, and drops them when 32 are
// waiting. A real-time reader runs as soon as each one is queued, so none is dropped.
void RaisePriority() {
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    if (sched_setscheduler(0, SCHED_FIFO, &param) != 0) {
        std::cerr << "Warning: no real-time priority (" << std::strerror(errno)
                  << "): a sender that writes faster than this program reads can fill the "
                     "kernel's queue of 32 reports, and the kernel then drops reports\n";
    }
}

int Run(const TEmulatorOptions& options) {
    TStreamSaver saver(options.Folder, options.Decoded);
    if (const TResult prepared = saver.Prepare(); !prepared) {
        std::cerr << "Error: " << prepared.Path << ": " << prepared.Reason << '\n';
        return 1;
    }
    std::string error;
    TUhidFile uhid;
    if (!uhid.Open(options.UhidPath, error)) {
        std::cerr << "Error: " << error << '\n';
        return 1;
    }
    RaisePriority();
    const sigset_t waitMask = BlockStopSignals();
    TVoiceEmulator emulator(uhid, saver, options, std::cout, std::cerr);
    if (!emulator.Create()) {
        return 1;
    }
    uhid_event event{};
    bool hinted = false;
    while (!StopRequested) {
        const bool hint = !hinted && emulator.Present() && !emulator.Started();
        const int ready = Wait(uhid.Descriptor(), hint ? StartHintMs : -1, waitMask);
        if (ready < 0) {
            std::cerr << "Error: waiting for the device failed\n";
            return 1;
        }
        if (ready == 0) {
            if (hint && !StopRequested) {
                hinted = true;
                std::cerr << "Warning: no HID driver has taken the device yet, so it has no "
                             "hidraw node; without a udev daemon, load hid-generic by hand "
                             "(modprobe hid-generic)\n";
            }
            continue;
        }
        const int got = uhid.Receive(event, error);
        if (got < 0) {
            std::cerr << "Error: reading from " << options.UhidPath << ": " << error << '\n';
            return 1;
        }
        if (got == 0) {
            continue;
        }
        const TVoiceEmulator::EResult result = emulator.Handle(event, size_t(got));
        if (result == TVoiceEmulator::EResult::Failed) {
            return 1;
        }
        if (result == TVoiceEmulator::EResult::Left) {
            if (!options.ComeBack) {
                return 0;
            }
            Wait(-1, int(options.ReturnAfterMs), waitMask);
            if (StopRequested) {
                return 0;
            }
            // The kernel keeps what it queued for the device that left (its last close, any
            // reports not yet read); none of that belongs to the device that comes back.
            while (Wait(uhid.Descriptor(), 0, waitMask) > 0 && uhid.Receive(event, error) > 0) {
            }
            if (!emulator.Create()) {
                return 1;
            }
        }
    }
    return emulator.Destroy("stopped on request") ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    TEmulatorOptions options;
    std::string error;
    if (!TEmulatorOptions::Parse(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::cerr << "orvane-emulator: " << error << "\n\n" << TEmulatorOptions::Usage();
        return 2;
    }
    if (options.Help) {
        std::cout << TEmulatorOptions::Usage();
        return 0;
    }
    if (options.Version) {
        std::cout << "orvane-emulator " << ORVANE_VERSION << '\n';
        return 0;
    }
    return Run(options);
}
