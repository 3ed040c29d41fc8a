/*
 * Opens a hidraw node, trying a refused open again in 20 ms steps. It then reads the node's report
 * descriptor through two ioctls to learn whether reports carry IDs. Finally it wraps the
 * descriptor in a THidrawConnection, which takes ownership of it.
 */
#include "hid/hidraw/HidrawOpen.h"

#include "hid/hidraw/ReportDescriptor.h"

#include <cerrno>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
constexpr auto RetryStep = std::chrono::milliseconds(20);

std::string ErrorText(const std::string& path, const char* what, int error) {
    return path + ": " + what + ": " + std::generic_category().message(error);
}
} // namespace

bool ShouldRetryOpen(int error, THidrawClock::time_point now, THidrawClock::time_point retryUntil) {
    return (error == EACCES || error == EPERM) && now < retryUntil;
}

THidrawOpenResult OpenHidraw(const std::string& path, THidrawClock::time_point retryUntil) {
    int fd = -1;
    for (;;) {
        // Non-blocking only matters for reads, which wait in poll; hidraw writes stay
        // synchronous either way.
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            break;
        }
        // errno is saved at once because the calls that follow may overwrite it.
        const int error = errno;
        if (!ShouldRetryOpen(error, THidrawClock::now(), retryUntil)) {
            return {nullptr, ErrorText(path, "cannot open", error)};
        }
        std::this_thread::sleep_for(RetryStep);
    }

    hidraw_report_descriptor descriptor{};
    int size = 0;
    // Each failing step closes the descriptor itself before returning, since only a successful
    // result hands it on.
    if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0) {
        const int error = errno;
        ::close(fd);
        return {nullptr, ErrorText(path, "not a hidraw node", error)};
    }
    descriptor.size = uint32_t(size); // the kernel refuses sizes beyond its buffer
    if (::ioctl(fd, HIDIOCGRDESC, &descriptor) < 0) {
        const int error = errno;
        ::close(fd);
        return {nullptr, ErrorText(path, "cannot read the report descriptor", error)};
    }
    // The span covers only the bytes the kernel filled, not the whole value buffer.
    const bool reportIds = UsesReportIds(std::span(descriptor.value, descriptor.size));
    return {std::make_unique<THidrawConnection>(fd, reportIds), std::string()};
}
