/*
 * Owns one descriptor for the uhid node and moves whole uhid_event structures through it, turning
 * failures into readable messages. Open must succeed before Send or Receive. The destructor closes
 * the descriptor only when one was opened.
 */
#include "emulator/UhidFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

TUhidFile::~TUhidFile() {
    if (FFd >= 0) {
        ::close(FFd);
    }
}

bool TUhidFile::Open(const std::string& path, std::string& error) {
    FFd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (FFd >= 0) {
        return true;
    }
    const int code = errno;
    error = path + ": " + std::strerror(code);
    // These codes mean the node or its driver is absent, so the hint is about loading uhid rather
    // than about permissions.
    if (code == ENOENT || code == ENODEV || code == ENXIO) {
        error += " (this kernel has no uhid: load it with \"modprobe uhid\", or use a kernel "
                 "built with CONFIG_UHID)";
    } else if (code == EACCES || code == EPERM) {
        error += " (run as root, or give your user access to " + path + " with a udev rule)";
    }
    return false;
}

bool TUhidFile::Send(const uhid_event& event, std::string& error) {
    const ssize_t written = ::write(FFd, &event, sizeof event);
    // Only a full event counts; a shorter write is reported as such, with no retry.
    if (written == ssize_t(sizeof event)) {
        return true;
    }
    error = written < 0 ? std::strerror(errno) : "short write to uhid";
    return false;
}

int TUhidFile::Receive(uhid_event& event, std::string& error) {
    const ssize_t got = ::read(FFd, &event, sizeof event);
    // Interrupted reads and empty non-blocking reads return 0, so the caller waits and tries
    // again.
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
        return 0;
    }
    if (got < 0) {
        error = std::strerror(errno);
        return -1;
    }
    if (got < ssize_t(sizeof event.type)) {
        error = "short read from uhid";
        return -1;
    }
    return int(got);
}
