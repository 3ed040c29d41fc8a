#include "emulator/StreamSaver.h"

#include "audio/AtomicOutput.h"
#include "audio/WavHandler.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TStreamSaver::TStreamSaver(std::string folder, bool decoded)
    : FFolder(std::move(folder)), FDecoded(decoded) {}

bool TStreamSaver::Prepare(std::string& error) {
    if (::mkdir(FFolder.c_str(), 0777) == 0 || errno == EEXIST) {
        struct stat info {};
        if (::stat(FFolder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            return true;
        }
        error = FFolder + ": not a folder";
        return false;
    }
    error = FFolder + ": " + std::strerror(errno);
    return false;
}

int TStreamSaver::ClaimFile(std::string& path, std::string& error) {
    // O_EXCL: a second emulator saving into the same folder never overwrites a stream.
    for (;; ++FNext) {
        path = FFolder + "/received-" + std::to_string(FNext) + ".adpcm";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ++FNext;
            return fd;
        }
        if (errno != EEXIST) {
            error = path + ": " + std::strerror(errno);
            return -1;
        }
    }
}

bool TStreamSaver::Save(const std::vector<uint8_t>& data, std::string& path, std::string& error) {
    const int fd = ClaimFile(path, error);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    // The claimed name stays empty until the whole stream replaces it; a failed write (a full
    // disk) takes the name back rather than leave part of a stream.
    TAtomicOutput output(path);
    std::FILE* file = output.Open();
    const bool written =
        file != nullptr &&
        (data.empty() || std::fwrite(data.data(), 1, data.size(), file) == data.size()) &&
        output.Commit();
    if (!written) {
        // A failed write says why through errno; Open and Commit through Error().
        const int code = errno;
        error = path + ": " + (output.Error().empty() ? std::strerror(code) : output.Error());
        output.Abandon();
        ::unlink(path.c_str());
        return false;
    }
    if (FDecoded) {
        const std::string wavPath = path.substr(0, path.size() - 6) + ".wav";
        // Null paths: the converter opens nothing of its own; only its decoder is used.
        TWavHandler decoder(nullptr, nullptr);
        if (!decoder.Adpcm2Wav(path.c_str(), wavPath.c_str())) {
            error = wavPath + ": the decoded WAV file could not be written";
            return false;
        }
    }
    return true;
}
