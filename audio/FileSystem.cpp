/*
 * Implements the file-system contract of FileSystem.h with POSIX calls. Reading opens a descriptor
 * without blocking, refuses anything but a regular file, and records device, inode and size in a
 * TFileStamp, which CheckReadThrough compares once the read is done. Writing goes through
 * LookUpOutput (follow a symbolic link, note the mode of the replaced file), then CreateTemporary,
 * SyncAndClose and RenameOnto, in that order. TScratchFile adds positioned reads and writes on a
 * file that has no name, or loses its name at once. Failures come back as a TResult carrying the
 * system's errno and message.
 */
#include "audio/FileSystem.h"

#include "audio/TemporaryName.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string DescribeNonRegular(mode_t mode) {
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

// The errno of a path that is no regular file, as callers of the C library expect it.
int NonRegularCode(mode_t mode) {
    return S_ISDIR(mode) ? EISDIR : EINVAL;
}

std::string FolderOf(const std::string& path) {
    // "out/a.wav" gives "out", "/a.wav" gives "/", and "a.wav" gives ".".
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The longest file name the folder's file system takes, in bytes.
std::size_t NameLimit(const std::string& folder) {
    // pathconf returns -1 on failure or when the file system sets no limit, and both cases fall
    // back to 255.
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? std::size_t(limit) : 255;
}

// A hidden name beside the target (TemporaryFileName), cut to the folder's limit.
std::string TemporaryName(const std::string& final) {
    const std::string folder = FolderOf(final);
    // For a file in the root the folder is "/", which would give "//name"; starting from an empty
    // string gives "/name".
    std::string path = folder == "/" ? std::string() : folder;
    path += '/';
    path += TemporaryFileName(NameOf(final), static_cast<unsigned long>(::getpid()),
                              NameLimit(folder), TNameUnits::Bytes);
    return path;
}

// The link's destination when `path` is a symbolic link, else `path` itself. False with errno
// set for a link that cannot be followed (a loop, a folder without search permission).
bool Resolve(const std::string& path, std::string& resolved) {
    resolved = path;
    struct stat st {};
    // A path that lstat cannot read, such as a missing one, is kept as it is, and the stat in
    // LookUpOutput then decides.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return true;
    char buffer[PATH_MAX];
    // realpath follows the whole chain of links and folds "..". It fails with ENOENT when the last
    // link points nowhere.
    if (::realpath(path.c_str(), buffer) != nullptr) {
        resolved = buffer;
        return true;
    }
    if (errno != ENOENT)
        return false;
    // A dangling link: fopen would create the file it names, one link further.
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return true;
    // readlink writes no terminating zero, hence the length n and the one byte kept spare.
    const std::string link(buffer, std::size_t(n));
    // A relative link is read from the link's own folder: "out/a.wav" pointing at "b.wav" gives
    // "out/b.wav".
    resolved = link.front() == '/' ? link : FolderOf(path) + "/" + link;
    return true;
}

TFileStamp StampOf(const struct stat& st) {
    // The 8-byte inode fills the front of the 16-byte File and the rest stays zero, so stamps
    // compare as whole arrays.
    TFileStamp stamp{uint64_t(st.st_dev), {}, uint64_t(st.st_size)};
    const uint64_t inode = uint64_t(st.st_ino);
    std::memcpy(stamp.File.data(), &inode, sizeof inode);
    return stamp;
}

// Closes `fd` and hands back the failure that led here.
TResult CloseAfter(int fd, TFileError error, const std::string& path, int code) {
    ::close(fd);
    // close may overwrite errno, so the code of the original failure is put back.
    errno = code;
    return TResult::FromErrno(error, path, code);
}

} // namespace

TResult OpenForReading(const std::string& path, TFile& file, TFileStamp& stamp) {
    file.reset();
    stamp = TFileStamp{};
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal before fstat refuses
    // it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return TResult::FromErrno(TFileError::CannotRead, path, errno);
    struct stat st {};
    // fstat looks at the opened descriptor, not the path, so the type check and the stamp describe
    // the very file that will be read.
    if (::fstat(fd, &st) != 0)
        return CloseAfter(fd, TFileError::CannotRead, path, errno);
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = NonRegularCode(st.st_mode);
        return TResult::Failed(TFileError::CannotRead, path, DescribeNonRegular(st.st_mode), errno);
    }
    // Reads of the regular file block as stdio expects.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0)
        return CloseAfter(fd, TFileError::CannotRead, path, errno);
    // On success the stream owns fd and closes it with the TFile; on failure fd is still open, and
    // CloseAfter closes it.
    file.reset(::fdopen(fd, "rb"));
    if (!file)
        return CloseAfter(fd, TFileError::CannotRead, path, errno);
    stamp = StampOf(st);
    return TResult::Done();
}

TResult CheckReadThrough(std::FILE* file, const std::string& path, const TFileStamp& opened) {
    struct stat now {};
    struct stat named {};
    const off_t position = ::ftello(file);
    // A position equal to the opened size means the read stopped at exactly that many bytes. fstat
    // catches a file that grew or shrank. stat by path, through the device, inode and size in
    // StampOf, catches a path that now names another file or none.
    const bool same = ::fstat(::fileno(file), &now) == 0 && ::stat(path.c_str(), &named) == 0 &&
                      position >= 0 && uint64_t(position) == opened.Size &&
                      uint64_t(now.st_size) == opened.Size && StampOf(named) == opened;
    if (same)
        return TResult::Done();
    return TResult::Failed(TFileError::SourceChanged, path, "the source changed while it was read");
}

bool IsSameFile(const std::string& first, const std::string& second) {
    struct stat a {};
    struct stat b {};
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

TResult LookUpOutput(const std::string& target, TOutputTarget& output) {
    output = {};
    if (target.empty())
        return TResult::Failed(TFileError::CannotWrite, target, "no output file named", ENOENT);
    struct stat existing {};
    if (!Resolve(target, output.Final))
        return TResult::FromErrno(TFileError::CannotWrite, target, errno);
    output.Exists = ::stat(output.Final.c_str(), &existing) == 0;
    // Only a missing file (ENOENT) is accepted; any other stat failure, such as EACCES, is
    // reported.
    if (!output.Exists && errno != ENOENT)
        return TResult::FromErrno(TFileError::CannotWrite, target, errno);
    if (output.Exists && !S_ISREG(existing.st_mode)) {
        errno = NonRegularCode(existing.st_mode);
        return TResult::Failed(TFileError::CannotWrite, target,
                               DescribeNonRegular(existing.st_mode), errno);
    }
    // 07777 keeps the permission bits and the setuid, setgid and sticky bits, and drops the file
    // type.
    output.Mode = output.Exists ? unsigned(existing.st_mode & 07777) : 0;
    return TResult::Done();
}

TResult CreateTemporary(const TOutputTarget& output, std::string& path, TFile& file) {
    file.reset();
    int fd = -1;
    // O_EXCL never reuses an existing file. Only EEXIST leads to another try, up to 100 tries; any
    // other failure stops at once with its errno.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        path = TemporaryName(output.Final);
        // 0666 as fopen uses, so that the umask applies as it would there.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int code = errno;
        path.clear();
        return TResult::FromErrno(TFileError::CannotWrite, output.Final, code);
    }
    // A file that is replaced keeps its permissions.
    if (!output.Exists || ::fchmod(fd, output.Mode) == 0)
        file.reset(::fdopen(fd, "wb"));
    // This branch is also reached when fchmod failed, and then fdopen never ran. The descriptor is
    // closed and the new file removed, with the first errno kept.
    if (!file) {
        const int code = errno;
        ::close(fd);
        ::unlink(path.c_str());
        path.clear();
        errno = code;
        return TResult::FromErrno(TFileError::CannotWrite, output.Final, code);
    }
    return TResult::Done();
}

TResult SyncAndClose(TFile& file, const std::string& path) {
    // Released first, so that the TFile closer never closes the stream a second time, whatever
    // happens below.
    std::FILE* stream = file.release();
    if (stream == nullptr)
        return TResult::Failed(TFileError::CannotWrite, path, "not open", EBADF);
    int code = 0;
    // ferror also reports a write that failed before this flush, and errno may be 0 then, hence
    // EIO. Only the first failure is kept, and fclose runs in any case.
    if (std::fflush(stream) != 0 || std::ferror(stream))
        code = errno != 0 ? errno : EIO;
    else if (::fsync(::fileno(stream)) != 0)
        code = errno;
    if (std::fclose(stream) != 0 && code == 0)
        code = errno;
    if (code != 0) {
        errno = code;
        return TResult::FromErrno(TFileError::CannotWrite, path, code);
    }
    return TResult::Done();
}

TResult RenameOnto(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        return TResult::FromErrno(TFileError::CannotWrite, to, errno);
    // The rename itself lasts only once the folder is on disk; a folder that cannot be synced
    // (some file systems refuse) still has the complete file.
    const int folder = ::open(FolderOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return TResult::Done();
}

void RemoveFile(const std::string& path) {
    // errno is kept so that a caller cleaning up after a failure still reports that failure's
    // code.
    const int code = errno;
    ::unlink(path.c_str());
    errno = code;
}

TResult MakeFolder(const std::string& path) {
    // EEXIST is accepted, and the stat below then tells a folder from a file of that name. stat
    // follows links, so a link to a folder passes.
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
        return TResult::FromErrno(TFileError::CannotWrite, path, errno);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return TResult::FromErrno(TFileError::CannotWrite, path, errno);
    if (!S_ISDIR(info.st_mode))
        return TResult::Failed(TFileError::CannotWrite, path, "not a folder", ENOTDIR);
    return TResult::Done();
}

TResult ClaimNewFile(const std::string& path) {
    // O_EXCL makes the check and the creation one step, so no two callers both claim the same
    // name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return TResult::FromErrno(TFileError::CannotWrite, path, errno);
    ::close(fd);
    return TResult::Done();
}

TScratchFile::~TScratchFile() {
    if (FFd >= 0)
        ::close(FFd);
}

bool TScratchFile::IsOpen() const {
    return FFd >= 0;
}

TResult TScratchFile::Create(const std::string& target, const std::string& folder) {
    // A second Create closes the earlier file first, and with no name left, its data is gone.
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    FTarget = target;
    const std::string where = folder.empty() ? FolderOf(target) : folder;
    // O_TMPFILE makes a file with no name in the folder, reachable only through this descriptor.
    FFd = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // File systems without unnamed files get a named one, unlinked at once.
    if (FFd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
        // mkostemp replaces the six Xs in place, hence the writable name.data().
        std::string name = where + "/.orvane-import-XXXXXX";
        FFd = ::mkostemp(name.data(), O_CLOEXEC);
        if (FFd >= 0)
            ::unlink(name.c_str());
    }
    if (FFd < 0)
        return TResult::FromErrno(TFileError::CannotWrite, FTarget, errno);
    return TResult::Done();
}

TResult TScratchFile::WriteAt(uint64_t offset, const void* data, std::size_t size) {
    const char* next = static_cast<const char*>(data);
    off_t at = off_t(offset);
    while (size > 0) {
        // pwrite may write fewer bytes than asked. The loop moves on by what was written and
        // retries an interrupted call (EINTR).
        const ssize_t done = ::pwrite(FFd, next, size, at);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return TResult::FromErrno(TFileError::CannotWrite, FTarget, errno);
        next += done;
        size -= std::size_t(done);
        at += done;
    }
    return TResult::Done();
}

TResult TScratchFile::ReadAt(uint64_t offset, void* data, std::size_t size) {
    char* next = static_cast<char*>(data);
    off_t at = off_t(offset);
    while (size > 0) {
        const ssize_t done = ::pread(FFd, next, size, at);
        if (done < 0 && errno == EINTR)
            continue;
        // A read of 0 bytes means the file ended before all `size` bytes came, and this is
        // reported as EIO.
        if (done <= 0)
            return TResult::FromErrno(TFileError::CannotRead, FTarget, done < 0 ? errno : EIO);
        next += done;
        size -= std::size_t(done);
        at += done;
    }
    return TResult::Done();
}
