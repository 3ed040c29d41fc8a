#include "audio/WavHandler.h"

#include "audio/AdpcmFiles.h"
#include "audio/AtomicOutput.h"
#include "audio/FileSystem.h"
#include "audio/SampleReader.h"
#include "audio/WavHeader.h"

#include <cerrno>

TWavHandler::TWavHandler(const char* wavPath, const char* adpcmPath) {
    if (wavPath == nullptr) {
        FOpenResult = TResult::Failed(TFileError::CannotRead, "", "no source file named", EINVAL);
        return;
    }
    FWavPath = wavPath;
    FOpenResult = OpenForReading(FWavPath, FInFile, FSourceStamp);
    if (!FOpenResult)
        return;
    // The output replaces its target only when complete, so a failed conversion leaves an
    // older ADPCM file as it was (Wav2Adpcm then says false, and nothing is sent). An output
    // that is the source itself is never opened: the rename would put the ADPCM data in its
    // place.
    if (adpcmPath == nullptr) {
        FOpenResult = TResult::Failed(TFileError::CannotWrite, "", "no ADPCM file named", EINVAL);
        return;
    }
    if (IsSameFile(FWavPath, adpcmPath)) {
        FOpenResult =
            TResult::Failed(TFileError::IsTheSource, adpcmPath, "the source file itself", EEXIST);
        return;
    }
    FOutput = std::make_unique<TAtomicOutput>(adpcmPath);
    FOpenResult = FOutput->Open(FOutFile);
    if (FOpenResult) {
        // Only moves the stream past the header: its values steer nothing here. A shorter file
        // leaves the stream at its end, so the conversion finds no samples.
        unsigned char header[WavHeaderSize];
        [[maybe_unused]] const std::size_t got =
            std::fread(header, 1, WavHeaderSize, FInFile.get());
    }
}

// FOutput removes a temporary file that was never committed.
TWavHandler::~TWavHandler() = default;

int TWavHandler::CheckWavFile(const char* path, std::string& info) {
    const TWavHeaderInfo header = ReadWavHeader(path);
    info.clear();
    for (const std::string& line : WavCheckLines(header)) {
        info += line + '\n';
    }
    return header.Passed() ? 0 : -1;
}

bool TWavHandler::Finish(TResult result) {
    FLastResult = std::move(result);
    errno = FLastResult.Code;
    return FLastResult.Ok();
}

bool TWavHandler::Wav2Adpcm(TWrittenStream* written) {
    ResetEncoder();
    if (!FOutFile) {
        if (FOpenResult)
            FOpenResult = TResult::Failed(TFileError::CannotWrite, FOutput->Target(),
                                          "already converted", EBADF);
        return Finish(FOpenResult);
    }
    std::FILE* out = FOutFile;
    FOutFile = nullptr;
    TSampleReader reader(FInFile.get());
    TResult result =
        EncodeReference(reader, out, FCodec, FWavPath, FOutput->Target(), nullptr, written);
    if (result)
        result = CheckReadThrough(FInFile.get(), FWavPath, FSourceStamp);
    if (!result) {
        FOutput->Abandon();
        return Finish(result);
    }
    return Finish(FOutput->Commit());
}

bool TWavHandler::Adpcm2Wav(const char* adpcmPath, const char* wavPath) {
    ResetDecoder();
    if (adpcmPath == nullptr || wavPath == nullptr)
        return Finish(TResult::Failed(TFileError::CannotRead, "", "no file named", EINVAL));
    return Finish(DecodeAdpcmFile(adpcmPath, wavPath, FCodec));
}
