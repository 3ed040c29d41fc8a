// The WAV check on any file, and the encoder on every file the check accepts.
#include "audio/WavHandler.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string wavPath = FuzzPath("input.wav");
    static const std::string adpcmPath = FuzzPath("input.adpcm");
    WriteFuzzFile(wavPath, data, size);

    std::string info;
    const int checked = TWavHandler::CheckWavFile(wavPath.c_str(), info);
    FUZZ_CHECK(checked == 0 || checked == -1);
    FUZZ_CHECK(!info.empty() && info.back() == '\n');
    if (checked != 0)
        return 0;

    // Everything behind the 44-byte header is encoded, two bytes a sample and two samples a
    // byte; a trailing odd byte still makes a sample of its own.
    bool converted = false;
    {
        TWavHandler handler(wavPath.c_str(), adpcmPath.c_str());
        converted = handler.Wav2Adpcm();
    }
    FUZZ_CHECK(converted);
    const size_t samples = size > 44 ? (size - 44 + 1) / 2 : 0;
    FUZZ_CHECK(FuzzFileSize(adpcmPath) == long((samples + 1) / 2));
    return 0;
}
