/*
 * Lists HID interfaces through SetupAPI, reads their attributes through hid.dll and opens them for
 * overlapped I/O. A watcher thread rescans every period and compares the path set with the last
 * one. Track gives each new path a growing instance number, so a path that drops out of a scan and
 * comes back gets a new number. Each connection owns a handle, one event per direction and buffers
 * sized to the report lengths, and every transfer is waited for with a timeout.
 */
#include "hid/windows/WindowsHidBackend.h"

#include "audio/WindowsText.h"

#include <windows.h>
// After windows.h, which they need. mingw-w64's hidsdi.h declares no C linkage of its own.
#include <setupapi.h>
extern "C" {
#include <hidsdi.h>
}

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

namespace {

// A handle closed when it goes out of scope.
struct TOwnedHandle {
    // INVALID_HANDLE_VALUE, not null, marks no handle, which is what CreateFileW returns on
    // failure.
    HANDLE Handle = INVALID_HANDLE_VALUE;
    explicit TOwnedHandle(HANDLE handle) : Handle(handle) {}
    ~TOwnedHandle() {
        if (Handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(Handle);
    }
    TOwnedHandle(const TOwnedHandle&) = delete;
    TOwnedHandle& operator=(const TOwnedHandle&) = delete;
    bool Valid() const { return Handle != INVALID_HANDLE_VALUE; }
};

struct TDeviceInfoSet {
    HDEVINFO Set;
    explicit TDeviceInfoSet(HDEVINFO set) : Set(set) {}
    ~TDeviceInfoSet() {
        if (Set != INVALID_HANDLE_VALUE)
            ::SetupDiDestroyDeviceInfoList(Set);
    }
    TDeviceInfoSet(const TDeviceInfoSet&) = delete;
    TDeviceInfoSet& operator=(const TDeviceInfoSet&) = delete;
};

// Joins a short description with the system's text for the code, as "what: reason".
std::string Failure(const char* what, DWORD code) {
    return std::string(what) + ": " + SystemReason(code);
}

// One of the device's strings; empty when it has none. hid.dll takes the buffer's size in bytes
// and a USB string descriptor holds at most 126 UTF-16 units.
template <typename TGetter> std::string DeviceString(HANDLE handle, TGetter getter) {
    wchar_t text[128] = {};
    // Passing 254 of the 256 bytes keeps the last unit a terminator, whatever the getter writes.
    if (!getter(handle, text, sizeof(text) - sizeof(wchar_t)))
        return {};
    text[127] = L'\0';
    return Utf8FromWide(text, -1);
}

// The report lengths from the device's preparsed data; false when it has none.
bool ReportLengths(HANDLE handle, size_t& output, size_t& input) {
    PHIDP_PREPARSED_DATA data = nullptr;
    if (!::HidD_GetPreparsedData(handle, &data))
        return false;
    HIDP_CAPS caps = {};
    // The preparsed data is freed whatever HidP_GetCaps answers, and on failure the outputs are
    // left untouched.
    const bool ok = ::HidP_GetCaps(data, &caps) == HIDP_STATUS_SUCCESS;
    ::HidD_FreePreparsedData(data);
    if (ok) {
        output = caps.OutputReportByteLength;
        input = caps.InputReportByteLength;
    }
    return ok;
}

// Waits for an overlapped operation for at most timeoutMs (INFINITE: for ever). On a timeout the
// operation is cancelled and waited for, since its buffer and OVERLAPPED must outlive it; one
// that completed meanwhile counts as done. The bytes moved in `count`, or the error code
// (ERROR_TIMEOUT for one that was cancelled).
DWORD Finish(HANDLE handle, OVERLAPPED& overlapped, DWORD timeoutMs, DWORD& count) {
    count = 0;
    bool cancelled = false;
    // Any result other than the event being signalled leads to a cancel, whether it is a timeout
    // or a failed wait; cancelled is true only when the cancel request itself succeeded.
    if (::WaitForSingleObject(overlapped.hEvent, timeoutMs) != WAIT_OBJECT_0)
        cancelled = ::CancelIoEx(handle, &overlapped) != 0;
    // Waits (bWait TRUE) for the operation to end either way, so the OVERLAPPED on the caller's
    // stack is not used after the return.
    if (!::GetOverlappedResult(handle, &overlapped, &count, TRUE)) {
        const DWORD code = ::GetLastError();
        // Only an abort that this cancel caused becomes ERROR_TIMEOUT; other errors pass through.
        return cancelled && code == ERROR_OPERATION_ABORTED ? ERROR_TIMEOUT : code;
    }
    return ERROR_SUCCESS;
}

} // namespace

// Windows answers a request to a removed HID device with ERROR_DEVICE_NOT_CONNECTED as a rule;
// Wine 8.0 with ERROR_GEN_FAILURE ("General failure").
bool IsDeviceGoneError(unsigned long code) {
    switch (code) {
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_INVALID_HANDLE:
        return true;
    default:
        return false;
    }
}

TWindowsHidConnection::~TWindowsHidConnection() {
    if (FHandle != nullptr) {
        // Nothing may still be in flight on buffers that are about to go.
        ::CancelIoEx(FHandle, nullptr);
        ::CloseHandle(FHandle);
    }
    if (FWriteEvent != nullptr)
        ::CloseHandle(FWriteEvent);
    if (FReadEvent != nullptr)
        ::CloseHandle(FReadEvent);
}

std::unique_ptr<TWindowsHidConnection> TWindowsHidConnection::Open(const std::string& path,
                                                                   std::string& error) {
    std::wstring wide;
    // An empty path is refused like one that does not convert, before any system call.
    if (!WideFromUtf8(path, wide) || wide.empty()) {
        error = Failure("cannot open the device", ERROR_INVALID_NAME);
        return nullptr;
    }
    // Overlapped, so each transfer can be timed out; shared read and write, so other processes may
    // keep the device open too.
    const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = Failure("cannot open the device", ::GetLastError());
        return nullptr;
    }
    // Made before the checks so that its destructor closes the handle and events on every later
    // failure path.
    std::unique_ptr<TWindowsHidConnection> connection(new TWindowsHidConnection());
    connection->FHandle = handle;
    if (!ReportLengths(handle, connection->FOutputLength, connection->FInputLength)) {
        error = Failure("cannot read the device's report lengths", ::GetLastError());
        return nullptr;
    }
    connection->FWriteEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    connection->FReadEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (connection->FWriteEvent == nullptr || connection->FReadEvent == nullptr) {
        error = Failure("cannot open the device", ::GetLastError());
        return nullptr;
    }
    // Sized once to the report lengths and reused by every transfer.
    connection->FWriteBuffer.resize(connection->FOutputLength);
    connection->FReadBuffer.resize(connection->FInputLength);
    return connection;
}

void TWindowsHidConnection::Fail(unsigned long code, const char* what) {
    // A removal code also marks the connection gone; any code replaces the error text.
    if (IsDeviceGoneError(code))
        FGone = true;
    std::lock_guard lock(FErrorMutex);
    FError = Failure(what, code);
}

std::string TWindowsHidConnection::LastError() const {
    std::lock_guard lock(FErrorMutex);
    return FError;
}

bool TWindowsHidConnection::Write(const uint8_t* report, size_t size) {
    // hid.dll takes only whole output reports.
    if (report == nullptr || size == 0 || size > FOutputLength) {
        Fail(ERROR_INVALID_PARAMETER, "cannot write the report");
        return false;
    }
    std::memcpy(FWriteBuffer.data(), report, size);
    // Padded to FOutputLength with zeros: a 3-byte report on a 65-byte device goes out as those 3
    // bytes and 62 zeros.
    std::fill(FWriteBuffer.begin() + std::ptrdiff_t(size), FWriteBuffer.end(), uint8_t(0));
    OVERLAPPED overlapped = {};
    overlapped.hEvent = FWriteEvent;
    ::ResetEvent(FWriteEvent);
    DWORD count = 0;
    // The full output length is always sent, whatever size the caller gave.
    if (!::WriteFile(FHandle, FWriteBuffer.data(), DWORD(FOutputLength), nullptr, &overlapped)) {
        const DWORD code = ::GetLastError();
        // ERROR_IO_PENDING means the write has started; a synchronous success also goes on to
        // Finish, whose event is then already set.
        if (code != ERROR_IO_PENDING) {
            Fail(code, "cannot write the report");
            return false;
        }
    }
    const DWORD code = Finish(FHandle, overlapped, WriteTimeoutMs, count);
    // A timeout gets its own text, so a device that did not take the report can be told from a
    // failed write.
    if (code == ERROR_TIMEOUT) {
        Fail(code, "the device did not take the report");
        return false;
    }
    if (code != ERROR_SUCCESS) {
        Fail(code, "cannot write the report");
        return false;
    }
    // A success that moved fewer bytes than the full report still counts as a failed write.
    if (count != FOutputLength) {
        Fail(ERROR_WRITE_FAULT, "the device took part of the report");
        return false;
    }
    return true;
}

int TWindowsHidConnection::Read(uint8_t* buffer, size_t size, int timeoutMs) {
    // A device with no input reports cannot be read at all.
    if (buffer == nullptr || size == 0 || FInputLength == 0) {
        Fail(ERROR_INVALID_PARAMETER, "cannot read a report");
        return -1;
    }
    OVERLAPPED overlapped = {};
    overlapped.hEvent = FReadEvent;
    ::ResetEvent(FReadEvent);
    DWORD count = 0;
    if (!::ReadFile(FHandle, FReadBuffer.data(), DWORD(FInputLength), nullptr, &overlapped)) {
        const DWORD code = ::GetLastError();
        if (code != ERROR_IO_PENDING) {
            Fail(code, "cannot read a report");
            return -1;
        }
    }
    // A negative timeout is treated as 0: the read is cancelled at once unless a report is already
    // waiting.
    const DWORD code = Finish(FHandle, overlapped, DWORD(std::max(timeoutMs, 0)), count);
    // A timeout returns 0 and leaves the error text alone, unlike Write.
    if (code == ERROR_TIMEOUT)
        return 0;
    if (code != ERROR_SUCCESS) {
        Fail(code, "cannot read a report");
        return -1;
    }
    // The whole input report lands in FReadBuffer, and at most `size` bytes of it are copied out.
    const size_t length = std::min(size, size_t(count));
    std::memcpy(buffer, FReadBuffer.data(), length);
    return int(length);
}

TWindowsHidBackend::TWindowsHidBackend(std::chrono::milliseconds period)
    : FPeriod(period), FStopEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

TWindowsHidBackend::~TWindowsHidBackend() {
    Stop();
    if (FStopEvent != nullptr)
        ::CloseHandle(FStopEvent);
}

void TWindowsHidBackend::Start(std::function<void()> changed) {
    // Stops a running watcher first, so calling Start again replaces the callback and restarts the
    // thread.
    Stop();
    FChanged = std::move(changed);
    ::ResetEvent(FStopEvent);
    // The first scan only learns what is there: the caller enumerates for itself.
    Track(InterfacePaths(nullptr));
    // The thread captures this; Stop, which the destructor calls, joins it before the members go.
    FWatcher = std::thread([this] { Watch(); });
}

void TWindowsHidBackend::Stop() {
    if (!FWatcher.joinable())
        return;
    ::SetEvent(FStopEvent);
    FWatcher.join();
}

void TWindowsHidBackend::Watch() {
    // Each wait both paces the scans and ends the loop: a set stop event, or a failed wait,
    // returns something other than WAIT_TIMEOUT.
    while (::WaitForSingleObject(FStopEvent, DWORD(FPeriod.count())) == WAIT_TIMEOUT) {
        // Errors of these scans go unreported; `changed` is called on the watcher thread, and only
        // when the path set differs.
        const bool changed = Track(InterfacePaths(nullptr));
        ++FScans;
        if (changed && FChanged)
            FChanged();
    }
}

bool TWindowsHidBackend::Track(const std::vector<std::string>& paths) {
    std::lock_guard lock(FMutex);
    std::map<std::string, uint64_t> instances;
    // A differing count is a change even when every path is known, as when three known paths drop
    // to two.
    bool changed = paths.size() != FInstances.size();
    for (const std::string& path : paths) {
        const auto known = FInstances.find(path);
        if (known != FInstances.end()) {
            instances.emplace(path, known->second);
        } else {
            // A path seen for the first time gets the next number; one that went away and returns
            // is new again, since only present paths are kept.
            instances.emplace(path, FNextInstance++);
            changed = true;
        }
    }
    FInstances = std::move(instances);
    return changed;
}

std::vector<std::string> TWindowsHidBackend::InterfacePaths(std::string* error) {
    std::vector<std::string> paths;
    GUID guid;
    ::HidD_GetHidGuid(&guid);
    const TDeviceInfoSet set(
        ::SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (set.Set == INVALID_HANDLE_VALUE) {
        if (error != nullptr)
            *error = Failure("cannot list the HID devices", ::GetLastError());
        return paths;
    }
    std::vector<uint8_t> detail;
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA interface = {};
        interface.cbSize = sizeof(interface);
        if (!::SetupDiEnumDeviceInterfaces(set.Set, nullptr, &guid, index, &interface)) {
            const DWORD code = ::GetLastError();
            if (code != ERROR_NO_MORE_ITEMS && error != nullptr)
                *error = Failure("cannot list the HID devices", code);
            break;
        }
        DWORD required = 0;
        ::SetupDiGetDeviceInterfaceDetailW(set.Set, &interface, nullptr, 0, &required, nullptr);
        if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
            continue; // gone in between
        detail.assign(required, 0);
        auto* data = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(detail.data());
        // The size of the fixed part, not of the whole buffer.
        data->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!::SetupDiGetDeviceInterfaceDetailW(set.Set, &interface, data, required, nullptr,
                                                nullptr))
            continue;
        paths.push_back(Utf8FromWide(data->DevicePath, -1));
    }
    return paths;
}

std::vector<TWindowsHidDeviceInfo> TWindowsHidBackend::Enumerate(std::string* error) {
    const std::vector<std::string> paths = InterfacePaths(error);
    // Enumerating also updates the instance numbers, so a device the watcher has not yet seen gets
    // its number here, and the next scan sees no change for it.
    Track(paths);
    std::vector<TWindowsHidDeviceInfo> devices;
    for (const std::string& path : paths) {
        std::wstring wide;
        if (!WideFromUtf8(path, wide))
            continue;
        // Asking for attributes needs no access: devices the system holds (keyboards) answer too.
        TOwnedHandle handle(::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, 0, nullptr));
        // Interfaces that cannot be opened or queried are left out of the result, but they stay in
        // the instance table.
        if (!handle.Valid())
            continue;
        HIDD_ATTRIBUTES attributes = {};
        attributes.Size = sizeof(attributes);
        if (!::HidD_GetAttributes(handle.Handle, &attributes))
            continue;
        TWindowsHidDeviceInfo info;
        info.Path = path;
        info.VendorID = attributes.VendorID;
        info.ProductID = attributes.ProductID;
        info.Manufacturer = DeviceString(handle.Handle, ::HidD_GetManufacturerString);
        info.Product = DeviceString(handle.Handle, ::HidD_GetProductString);
        info.SerialNumber = DeviceString(handle.Handle, ::HidD_GetSerialNumberString);
        // The lengths are left as they were when the device has no preparsed data.
        ReportLengths(handle.Handle, info.OutputReportLength, info.InputReportLength);
        {
            std::lock_guard lock(FMutex);
            const auto known = FInstances.find(path);
            // 0 only if a watcher scan took the path out of the table between Track above and
            // here.
            info.Instance = known != FInstances.end() ? known->second : 0;
        }
        devices.push_back(std::move(info));
    }
    return devices;
}
