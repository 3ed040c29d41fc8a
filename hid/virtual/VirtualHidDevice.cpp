/*
 * Keeps a device's state behind one mutex: settings, the reports written, queued input and, for
 * voice devices, a stream assembler fed by each write. Write records the report and feeds the
 * assembler, whose complete event fills FCompleted and FReceived. It hands the finished streams
 * and the write event out only after releasing the lock. Read waits on a condition variable that
 * PushInputReport and Unplug signal.
 */
#include "hid/virtual/VirtualHidDevice.h"

#include "protocol/VoiceDevice.h"

#include <algorithm>
#include <thread>

TVirtualHidDevice::TVirtualHidDevice(THidDeviceInfo info, TStreamEvent onStream)
    : FInfo(std::move(info)), FOnStream(std::move(onStream)) {
    // Runs inside Feed, so with FMutex held by Write. FCompleted gathers what this write finishes,
    // for delivery outside the lock. FReceived keeps only the latest MaxKeptStreams, so a ninth
    // stream pops the first.
    FAssembler.SetCompleteEvent([this](const std::vector<uint8_t>& data) {
        FReceived.push_back(data);
        FCompleted.push_back(data);
        if (FReceived.size() > MaxKeptStreams) {
            FReceived.pop_front();
        }
    });
}

TVirtualHidDevice::~TVirtualHidDevice() = default;

bool TVirtualHidDevice::IsVoiceDevice() const {
    return ::IsVoiceDevice(FInfo.VendorID, FInfo.ProductID);
}

bool TVirtualHidDevice::IsPluggedIn() const {
    std::lock_guard lock(FMutex);
    return FPluggedIn;
}

void TVirtualHidDevice::SetRefuseCheckOut(bool refuse) {
    std::lock_guard lock(FMutex);
    FRefuseCheckOut = refuse;
}

void TVirtualHidDevice::SetRefuseOpen(bool refuse) {
    std::lock_guard lock(FMutex);
    FRefuseOpen = refuse;
}

void TVirtualHidDevice::SetFailWrites(bool fail) {
    std::lock_guard lock(FMutex);
    FFailWrites = fail;
}

void TVirtualHidDevice::SetWriteDelay(std::chrono::microseconds delay) {
    std::lock_guard lock(FMutex);
    FWriteDelay = delay;
}

void TVirtualHidDevice::SetWriteEvent(std::function<void(size_t)> handler) {
    std::lock_guard lock(FMutex);
    FWriteEvent = std::move(handler);
}

std::vector<std::vector<uint8_t>> TVirtualHidDevice::Reports() const {
    std::lock_guard lock(FMutex);
    return {FReports.begin(), FReports.end()};
}

uint64_t TVirtualHidDevice::ReportsWritten() const {
    std::lock_guard lock(FMutex);
    return FReportsWritten;
}

void TVirtualHidDevice::PushInputReport(std::vector<uint8_t> report) {
    if (report.empty()) {
        return; // a report holds at least its ID
    }
    {
        std::lock_guard lock(FMutex);
        FInput.push_back(std::move(report));
    }
    // notify_all, because several connections may be waiting on the same device.
    FInputReady.notify_all();
}

size_t TVirtualHidDevice::PendingInputReports() const {
    std::lock_guard lock(FMutex);
    return FInput.size();
}

int TVirtualHidDevice::OpenConnections() const {
    std::lock_guard lock(FMutex);
    return FOpenConnections;
}

std::vector<std::vector<uint8_t>> TVirtualHidDevice::ReceivedStreams() const {
    std::lock_guard lock(FMutex);
    return {FReceived.begin(), FReceived.end()};
}

bool TVirtualHidDevice::InStream() const {
    std::lock_guard lock(FMutex);
    return FAssembler.InStream();
}

uint32_t TVirtualHidDevice::ExpectedLength() const {
    std::lock_guard lock(FMutex);
    return FAssembler.InStream() ? FAssembler.ExpectedLength() : 0;
}

std::vector<uint8_t> TVirtualHidDevice::PartialStream() const {
    std::lock_guard lock(FMutex);
    return FAssembler.InStream() ? FAssembler.Data() : std::vector<uint8_t>{};
}

void TVirtualHidDevice::CopySettingsFrom(const TVirtualHidDevice& other) {
    // scoped_lock takes both mutexes without deadlocking whatever order another copy uses. Only
    // the settings move; reports, streams and the write event do not.
    std::scoped_lock lock(FMutex, other.FMutex);
    FRefuseCheckOut = other.FRefuseCheckOut;
    FRefuseOpen = other.FRefuseOpen;
    FFailWrites = other.FFailWrites;
    FWriteDelay = other.FWriteDelay;
}

void TVirtualHidDevice::Unplug() {
    {
        std::lock_guard lock(FMutex);
        FPluggedIn = false;
        // The stream in progress and unread input are dropped, and waiting readers wake to return
        // -1.
        FAssembler.Abort();
        FInput.clear();
    }
    FInputReady.notify_all();
}

bool TVirtualHidDevice::RefusesCheckOut() const {
    std::lock_guard lock(FMutex);
    return FRefuseCheckOut;
}

bool TVirtualHidDevice::RefusesOpen() const {
    std::lock_guard lock(FMutex);
    return FRefuseOpen;
}

void TVirtualHidDevice::ConnectionOpened() {
    std::lock_guard lock(FMutex);
    ++FOpenConnections;
}

void TVirtualHidDevice::ConnectionClosed() {
    std::lock_guard lock(FMutex);
    --FOpenConnections;
}

bool TVirtualHidDevice::Write(const uint8_t* report, size_t size) {
    // A null or empty report is refused before any delay, so it is neither kept nor counted.
    if (report == nullptr || size == 0) {
        return false;
    }
    std::chrono::microseconds delay;
    {
        std::lock_guard lock(FMutex);
        delay = FWriteDelay;
    }
    // Sleeps outside the lock so queries and other connections go on meanwhile; the plug state is
    // checked only afterwards, so a device unplugged during the delay fails the write.
    if (delay.count() > 0) {
        std::this_thread::sleep_for(delay);
    }

    std::vector<std::vector<uint8_t>> completed;
    std::function<void(size_t)> event;
    size_t index = 0;
    {
        std::lock_guard lock(FMutex);
        if (!FPluggedIn || FFailWrites) {
            return false;
        }
        FReports.emplace_back(report, report + size);
        if (FReports.size() > MaxKeptReports) {
            FReports.pop_front();
        }
        // The index counts the reports before this one: the first write gets 0, and the count goes
        // on after old reports leave FReports.
        index = size_t(FReportsWritten++);
        if (IsVoiceDevice()) {
            // Byte 0, the report ID, is left out of the stream; size is at least 1 here, so size -
            // 1 never wraps.
            FAssembler.Feed(report + 1, size - 1);
            completed.swap(FCompleted);
        }
        event = FWriteEvent;
    }
    // Outside the lock: saving does file work, and the event may unplug or query this device.
    if (FOnStream) {
        for (const auto& data : completed) {
            FOnStream(data);
        }
    }
    if (event) {
        event(index);
    }
    return true;
}

int TVirtualHidDevice::Read(uint8_t* buffer, size_t size, int timeoutMs) {
    std::unique_lock lock(FMutex);
    FInputReady.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [this] { return !FPluggedIn || !FInput.empty(); });
    if (!FPluggedIn) {
        return -1;
    }
    if (FInput.empty()) {
        return 0;
    }
    const std::vector<uint8_t> report = std::move(FInput.front());
    FInput.pop_front();
    // A report longer than the buffer is cut to fit and the rest is lost: a 64-byte report read
    // into 32 bytes returns 32.
    const size_t n = std::min(size, report.size());
    std::copy_n(report.begin(), n, buffer);
    return int(n);
}
