// Drives the Windows device backend from the command line, for the VM test that runs it under
// Wine against orvane-emulator through the real kernel:
//   orvane_wine_hid list                       voice devices, one line each: path, IDs, serial
//   orvane_wine_hid send [--serial S] [--wait MS] FILE
//   orvane_wine_hid read [--serial S] --timeout MS --count N
// `send` frames FILE as one report stream and writes it to the voice device (the one of that
// serial number). With --wait it first waits up to MS for such a device to arrive, as the
// backend's watcher finds it. `read` waits N times for an input report, MS each, and prints what
// came or how long it waited. Exit status 0 when every report was taken (every read ended
// without failing), 1 on any failure.

#include "audio/StreamFile.h"
#include "hid/windows/WindowsHidBackend.h"
#include "protocol/ReportStream.h"
#include "protocol/VoiceDevice.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

int Usage() {
    std::fprintf(stderr, "usage: orvane_wine_hid list\n"
                         "       orvane_wine_hid send [--serial S] [--wait MS] FILE\n"
                         "       orvane_wine_hid read [--serial S] --timeout MS --count N\n");
    return 2;
}

std::vector<TWindowsHidDeviceInfo> VoiceDevices(TWindowsHidBackend& backend,
                                                const std::string& serial, std::string& error) {
    std::vector<TWindowsHidDeviceInfo> voice;
    for (TWindowsHidDeviceInfo& info : backend.Enumerate(&error)) {
        if (IsVoiceDevice(info.VendorID, info.ProductID) &&
            (serial.empty() || info.SerialNumber == serial))
            voice.push_back(std::move(info));
    }
    return voice;
}

int List() {
    TWindowsHidBackend backend;
    std::string error;
    const auto devices = VoiceDevices(backend, {}, error);
    if (!error.empty()) {
        std::fprintf(stderr, "orvane_wine_hid: %s\n", error.c_str());
        return 1;
    }
    for (const TWindowsHidDeviceInfo& info : devices)
        std::printf("%s\t%04x:%04x\t%s\t%s\t%zu\n", info.Path.c_str(), info.VendorID,
                    info.ProductID, info.SerialNumber.c_str(), info.Product.c_str(),
                    info.OutputReportLength);
    return 0;
}

// The voice device to send to: there now, or arriving within waitMs as the watcher sees it.
std::optional<TWindowsHidDeviceInfo> FindDevice(const std::string& serial, int waitMs) {
    TWindowsHidBackend backend;
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t changes = 0;
    backend.Start([&] {
        std::lock_guard lock(mutex);
        ++changes;
        changed.notify_all();
    });
    const auto start = TClock::now();
    const auto deadline = start + std::chrono::milliseconds(waitMs);
    uint64_t seen = 0;
    bool waited = false;
    for (;;) {
        std::string error;
        auto devices = VoiceDevices(backend, serial, error);
        if (!devices.empty()) {
            if (waited)
                std::printf("arrived: found by the watcher after %lld ms (%llu scans)\n",
                            (long long)std::chrono::duration_cast<std::chrono::milliseconds>(
                                TClock::now() - start)
                                .count(),
                            (unsigned long long)backend.Scans());
            return devices.front();
        }
        if (!waited && waitMs > 0) {
            // Tells whoever plugs the device in that this program is watching now.
            std::printf("waiting: no %s is attached\n",
                        serial.empty() ? "voice device" : serial.c_str());
            std::fflush(stdout);
        }
        waited = true;
        std::unique_lock lock(mutex);
        if (!changed.wait_until(lock, deadline, [&] { return changes != seen; }))
            return std::nullopt;
        seen = changes;
    }
}

// The voice device (of that serial) opened, as FindDevice finds it; null, with the reason
// printed, when none is attached or it cannot be opened.
std::unique_ptr<TWindowsHidConnection> Connect(const std::string& name, const std::string& serial,
                                               int waitMs) {
    const auto device = FindDevice(serial, waitMs);
    if (!device) {
        std::fprintf(stderr, "orvane_wine_hid: no %s is attached\n", name.c_str());
        return nullptr;
    }
    std::string error;
    auto connection = TWindowsHidConnection::Open(device->Path, error);
    if (!connection)
        std::fprintf(stderr, "orvane_wine_hid: %s: %s\n", name.c_str(), error.c_str());
    return connection;
}

int Send(const std::string& path, const std::string& serial, int waitMs) {
    const std::string name = serial.empty() ? "voice device" : serial;
    const auto connection = Connect(name, serial, waitMs);
    if (!connection)
        return 1;
    TStreamPlan plan;
    if (const TResult read = ReadStreamFile(path, plan); !read) {
        std::fprintf(stderr, "orvane_wine_hid: cannot read %s: %s\n", path.c_str(),
                     read.Reason.c_str());
        return 1;
    }
    TReportStream stream;
    stream.Open(plan.Bytes());
    const auto start = TClock::now();
    uint64_t sent = 0;
    const uint64_t total = (plan.StreamSize() + VoiceReportPayload - 1) / VoiceReportPayload;
    while (stream.Next() > 0) {
        if (!connection->Write(stream.Report(), TReportStream::ReportSize)) {
            std::fprintf(stderr,
                         "orvane_wine_hid: %s: transfer terminated after %llu of %llu reports%s: "
                         "%s\n",
                         name.c_str(), (unsigned long long)sent, (unsigned long long)total,
                         connection->Gone() ? " (the device has gone)" : "",
                         connection->LastError().c_str());
            return 1;
        }
        ++sent;
    }
    const double ms = std::chrono::duration<double, std::milli>(TClock::now() - start).count();
    std::printf("%s: transfer completed: %u of %llu bytes in %llu reports%s, %.0f ms, %.2f ms a "
                "report\n",
                name.c_str(), plan.Length, (unsigned long long)plan.FileSize,
                (unsigned long long)sent, plan.Truncated() ? " (capped)" : "", ms,
                sent > 0 ? ms / double(sent) : 0.0);
    return 0;
}

int ReadReports(const std::string& serial, int timeoutMs, int count) {
    const std::string name = serial.empty() ? "voice device" : serial;
    const auto connection = Connect(name, serial, 0);
    if (!connection)
        return 1;
    uint8_t buffer[VoiceReportSize];
    for (int i = 0; i < count; ++i) {
        const auto start = TClock::now();
        const int got = connection->Read(buffer, sizeof(buffer), timeoutMs);
        const long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count();
        if (got < 0) {
            std::fprintf(stderr, "orvane_wine_hid: %s: %s\n", name.c_str(),
                         connection->LastError().c_str());
            return 1;
        }
        if (got == 0)
            std::printf("read: timed out after %lld ms\n", ms);
        else
            std::printf("read: %d bytes after %lld ms\n", got, ms);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "list")
        return List();
    if (args.empty() || (args[0] != "send" && args[0] != "read"))
        return Usage();
    std::string serial, file;
    int waitMs = 0, timeoutMs = -1, count = 0;
    for (size_t i = 1; i < args.size(); ++i) {
        const bool valued = i + 1 < args.size();
        if (args[i] == "--serial" && valued) {
            serial = args[++i];
        } else if (args[i] == "--wait" && valued) {
            waitMs = std::atoi(args[++i].c_str());
        } else if (args[i] == "--timeout" && valued) {
            timeoutMs = std::atoi(args[++i].c_str());
        } else if (args[i] == "--count" && valued) {
            count = std::atoi(args[++i].c_str());
        } else if (file.empty() && !args[i].empty() && args[i][0] != '-') {
            file = args[i];
        } else {
            return Usage();
        }
    }
    if (args[0] == "read")
        return file.empty() && timeoutMs >= 0 && count > 0 ? ReadReports(serial, timeoutMs, count)
                                                           : Usage();
    if (file.empty())
        return Usage();
    return Send(file, serial, waitMs);
}
