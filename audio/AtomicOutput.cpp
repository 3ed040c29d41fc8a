#include "audio/AtomicOutput.h"

#include "audio/SourceFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name that no other writer picks: the process, a counter and a random part.
std::string TemporaryName(const std::string& final) {
    static std::atomic<unsigned> counter{0};
    static thread_local std::mt19937 random{std::random_device{}()};
    const std::string folder = FolderOf(final);
    return (folder == "/" ? "" : folder) + "/." + NameOf(final) + "." + std::to_string(::getpid()) +
           "-" + std::to_string(counter++) + "-" + std::to_string(random() % 1000000) + ".tmp";
}

// The link's destination when `path` is a symbolic link, else `path` itself. False with errno
// set for a link that cannot be followed (a loop, a folder without search permission).
bool Resolve(const std::string& path, std::string& resolved) {
    resolved = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return true;
    char buffer[PATH_MAX];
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
    const std::string link(buffer, std::size_t(n));
    resolved = link.front() == '/' ? link : FolderOf(path) + "/" + link;
    return true;
}

} // namespace

TAtomicOutput::TAtomicOutput(std::string target) : FTarget(std::move(target)) {}

TAtomicOutput::~TAtomicOutput() {
    Abandon();
}

bool TAtomicOutput::Fail(int code) {
    FError = std::strerror(code);
    Abandon();
    errno = code;
    return false;
}

std::FILE* TAtomicOutput::Open() {
    Abandon();
    FError.clear();
    if (FTarget.empty()) {
        FError = "no output file named";
        errno = ENOENT;
        return nullptr;
    }
    // A target that cannot be looked at (a loop of links, no search permission) is not
    // written either.
    struct stat existing {};
    bool exists = false;
    if (!Resolve(FTarget, FFinal) ||
        (!(exists = ::stat(FFinal.c_str(), &existing) == 0) && errno != ENOENT)) {
        FError = std::strerror(errno);
        return nullptr;
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        FError = DescribeNonRegular(existing.st_mode);
        errno = S_ISDIR(existing.st_mode) ? EISDIR : EINVAL;
        return nullptr;
    }
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        FTemporary = TemporaryName(FFinal);
        // 0666 as fopen uses, so that the umask applies as it would there.
        fd = ::open(FTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int code = errno;
        FTemporary.clear();
        FError = std::strerror(code);
        errno = code;
        return nullptr;
    }
    // Gives up on the temporary file just made, keeping errno and its message.
    const auto discard = [this, fd] {
        const int code = errno;
        ::close(fd);
        ::unlink(FTemporary.c_str());
        FTemporary.clear();
        FError = std::strerror(code);
        errno = code;
        return nullptr;
    };
    // A file that is replaced keeps its permissions.
    if (exists && ::fchmod(fd, existing.st_mode & 07777) != 0) {
        return discard();
    }
    FFile = ::fdopen(fd, "wb");
    if (FFile == nullptr) {
        return discard();
    }
    return FFile;
}

bool TAtomicOutput::Commit() {
    if (FFile == nullptr) {
        if (FError.empty())
            FError = "not open";
        errno = EBADF;
        return false;
    }
    if (std::fflush(FFile) != 0 || std::ferror(FFile))
        return Fail(errno);
    if (::fsync(::fileno(FFile)) != 0)
        return Fail(errno);
    std::FILE* file = FFile;
    FFile = nullptr;
    if (std::fclose(file) != 0)
        return Fail(errno);
    if (::rename(FTemporary.c_str(), FFinal.c_str()) != 0)
        return Fail(errno);
    FTemporary.clear();
    // The rename itself lasts only once the folder is on disk; a folder that cannot be synced
    // (some file systems refuse) still has the complete file.
    const int folder = ::open(FolderOf(FFinal).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

void TAtomicOutput::Abandon() {
    // The caller may still want the reason of the failure that led here.
    const int code = errno;
    if (FFile != nullptr) {
        std::fclose(FFile);
        FFile = nullptr;
    }
    if (!FTemporary.empty()) {
        ::unlink(FTemporary.c_str());
        FTemporary.clear();
    }
    errno = code;
}
