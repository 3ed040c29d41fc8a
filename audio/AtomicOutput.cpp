#include "audio/AtomicOutput.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

TAtomicOutput::TAtomicOutput(std::string target) : FTarget(std::move(target)) {}

TAtomicOutput::~TAtomicOutput() {
    Abandon();
}

std::FILE* TAtomicOutput::Open() {
    Abandon();
    FError.clear();
    // The temporary file lives in the target's folder, so that the rename stays on one file
    // system.
    const std::size_t slash = FTarget.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : FTarget.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? FTarget : FTarget.substr(slash + 1);
    std::string pattern = folder + "." + name + ".XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        Fail("cannot create a file in " + (folder.empty() ? std::string(".") : folder), errno);
        return nullptr;
    }
    FTempPath = pattern;
    // mkstemp makes the file private; the result should get the permissions of any new file.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0 || (FFile = fdopen(fd, "wb")) == nullptr) {
        Fail("cannot write " + FTempPath, errno);
        close(fd);
        Abandon();
        return nullptr;
    }
    return FFile;
}

bool TAtomicOutput::Commit() {
    if (!FFile) {
        if (FError.empty())
            FError = "nothing was written to " + FTarget;
        return false;
    }
    bool ok = std::fflush(FFile) == 0 && fsync(fileno(FFile)) == 0;
    int error = errno;
    const bool closed = std::fclose(FFile) == 0;
    FFile = nullptr;
    if (ok && !closed) {
        ok = false;
        error = errno;
    }
    if (ok && std::rename(FTempPath.c_str(), FTarget.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        Fail("cannot write " + FTarget, error);
        Abandon();
        return false;
    }
    FTempPath.clear();
    return true;
}

void TAtomicOutput::Abandon() {
    if (FFile) {
        std::fclose(FFile);
        FFile = nullptr;
    }
    if (!FTempPath.empty()) {
        unlink(FTempPath.c_str());
        FTempPath.clear();
    }
}

const std::string& TAtomicOutput::Error() const {
    return FError;
}

const std::string& TAtomicOutput::Target() const {
    return FTarget;
}

void TAtomicOutput::Fail(const std::string& what, int error) {
    FError = what + ": " + std::strerror(error);
}
