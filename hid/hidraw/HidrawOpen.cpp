#include "hid/hidraw/HidrawOpen.h"

#include "hid/hidraw/ReportDescriptor.h"

#include <QFile>

#include <cerrno>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
constexpr auto RetryStep = std::chrono::milliseconds(20);

QString ErrorText(const QString& path, const char* what, int error) {
    return QStringLiteral("%1: %2: %3")
        .arg(path, QString::fromLatin1(what),
             QString::fromStdString(std::generic_category().message(error)));
}
} // namespace

bool ShouldRetryOpen(int error, THidrawClock::time_point now, THidrawClock::time_point retryUntil) {
    return (error == EACCES || error == EPERM) && now < retryUntil;
}

THidrawOpenResult OpenHidraw(const QString& path, THidrawClock::time_point retryUntil) {
    const QByteArray nativePath = QFile::encodeName(path);
    int fd = -1;
    for (;;) {
        // Non-blocking only matters for reads, which wait in poll; hidraw writes stay
        // synchronous either way.
        fd = ::open(nativePath.constData(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            break;
        }
        const int error = errno;
        if (!ShouldRetryOpen(error, THidrawClock::now(), retryUntil)) {
            return {nullptr, ErrorText(path, "cannot open", error)};
        }
        std::this_thread::sleep_for(RetryStep);
    }

    hidraw_report_descriptor descriptor{};
    int size = 0;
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
    const bool reportIds = UsesReportIds(std::span(descriptor.value, descriptor.size));
    return {std::make_unique<THidrawConnection>(fd, reportIds), QString()};
}
