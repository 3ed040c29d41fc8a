/*
 * Carries reports over one open hidraw descriptor, which the connection closes when it is
 * destroyed.
 */
#include "hid/hidraw/HidrawConnection.h"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

THidrawConnection::THidrawConnection(int fd, bool reportIds) : FFd(fd), FReportIds(reportIds) {}

THidrawConnection::~THidrawConnection() {
    ::close(FFd);
}

bool THidrawConnection::Write(const uint8_t* report, size_t size) {
    const ssize_t written = ::write(FFd, report, size);
    // A short write counts as a failure, as an error does.
    return written >= 0 && size_t(written) == size;
}

int THidrawConnection::Read(uint8_t* buffer, size_t size, int timeoutMs) {
    // Without report IDs the report is read one byte in, so a 64-byte report with size 65 fills
    // bytes 1 to 64 and returns 65, the same layout as with IDs.
    const size_t offset = FReportIds ? 0 : 1;
    if (buffer == nullptr || size <= offset) {
        return -1;
    }
    pollfd entry{FFd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, timeoutMs);
    // A timeout or an interrupted poll gives 0, meaning no report yet.
    if (ready == 0 || (ready < 0 && errno == EINTR)) {
        return 0;
    }
    // hidraw reports a device that has left as an error or hang-up on the descriptor.
    if (ready < 0 || (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        return -1;
    }
    const ssize_t count = ::read(FFd, buffer + offset, size - offset);
    if (count < 0) {
        return errno == EAGAIN || errno == EINTR ? 0 : -1;
    }
    if (count == 0) {
        return -1; // end of file: nothing more will come
    }
    if (offset != 0) {
        buffer[0] = 0;
    }
    return int(size_t(count) + offset);
}
