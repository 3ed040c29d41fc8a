/*
 * Opens source files for stdio reading only after fstat on the opened descriptor shows a regular
 * file, so the check and the read concern the same file; DescribeNonRegular supplies the refusal
 * text and IsSameFile compares two paths by device and inode.
 */
#include "audio/SourceFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string DescribeNonRegular(unsigned mode) {
    if (S_ISREG(mode))
        return {};
    if (S_ISFIFO(mode))
        return "a FIFO, not a regular file";
    if (S_ISDIR(mode))
        return "a folder, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device, not a regular file";
    if (S_ISSOCK(mode))
        return "a socket, not a regular file";
    return "not a regular file";
}

std::FILE* OpenSourceFile(const char* path, std::string* reason) {
    auto fail = [reason](std::string why) -> std::FILE* {
        if (reason)
            *reason = std::move(why);
        return nullptr;
    };
    if (path == nullptr)
        return fail("no file named");
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // errno is saved before close, which may change it, and restored so the caller sees the
        // fstat failure.
        const int code = errno;
        ::close(fd);
        errno = code;
        return fail(std::strerror(code));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        // A folder gets EISDIR; a FIFO, device or socket gets EINVAL.
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return fail(DescribeNonRegular(st.st_mode));
    }
    // Reads of the regular file block as stdio expects.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        const int code = errno;
        ::close(fd);
        errno = code;
        return fail(std::strerror(code));
    }
    // On success the FILE owns the descriptor and fclose closes it; fdopen failing leaves it open,
    // so it is closed here.
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        const int code = errno;
        ::close(fd);
        errno = code;
        return fail(std::strerror(code));
    }
    return file;
}

bool IsSameFile(const char* first, const char* second) {
    if (first == nullptr || second == nullptr)
        return false;
    struct stat a {};
    struct stat b {};
    // A path that does not stat, such as a target not yet written, makes the result false rather
    // than an error.
    return ::stat(first, &a) == 0 && ::stat(second, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}
