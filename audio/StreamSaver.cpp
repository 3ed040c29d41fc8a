#include "audio/StreamSaver.h"

#include "audio/AdpcmFiles.h"
#include "audio/AtomicOutput.h"
#include "audio/FileSystem.h"

#include <cerrno>

TStreamSaver::TStreamSaver(std::string folder, bool decoded)
    : FFolder(std::move(folder)), FDecoded(decoded) {}

TResult TStreamSaver::Prepare() {
    return MakeFolder(FFolder);
}

TResult TStreamSaver::Save(const std::vector<uint8_t>& data, std::string& path) {
    // The claimed name stays empty until the whole stream replaces it; a failed write (a full
    // disk) takes the name back rather than leave part of a stream.
    for (;; ++FNext) {
        path = FFolder + "/received-" + std::to_string(FNext) + ".adpcm";
        const TResult claimed = ClaimNewFile(path);
        if (claimed) {
            ++FNext;
            break;
        }
        if (claimed.Code != EEXIST)
            return claimed;
    }
    TAtomicOutput output(path);
    std::FILE* file = nullptr;
    TResult written = output.Open(file);
    if (written && !data.empty() && std::fwrite(data.data(), 1, data.size(), file) != data.size())
        written = TResult::FromErrno(TFileError::CannotWrite, path, errno != 0 ? errno : EIO);
    if (written)
        written = output.Commit();
    if (!written) {
        output.Abandon();
        RemoveFile(path);
        return written;
    }
    if (FDecoded)
        return DecodeAdpcmBytes(data, path.substr(0, path.size() - 6) + ".wav");
    return TResult::Done();
}
