// The importer on any file: whatever libsndfile makes of the bytes, a conversion either fails
// with a reason and leaves no file, or writes a source that the check takes.
#include "audio/WavHeader.h"
#include "import/SoundImport.h"
#include "tests/fuzz/FuzzSupport.h"

#include <sys/stat.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string source = FuzzPath("input");
    static const std::string target = FuzzPath("input_8k.wav");
    WriteFuzzFile(source, data, size);
    std::remove(target.c_str());

    TImportOptions options;
    // The limit itself is what matters here: at the default (what a WAV file holds), a file
    // that claims a rate of a few hertz would keep one input busy for minutes.
    options.MaxSeconds = 60;
    // The first byte, where there is one, picks the level rule and trimming; it stays part of
    // the file, so seeds need no prefix.
    if (size > 0) {
        options.Level = TLevelMode(data[0] % 3);
        options.Trim = (data[0] & 4) != 0;
    }
    const TImportReport report = ImportSound(source, target, options);
    struct stat st {};
    const bool written = ::stat(target.c_str(), &st) == 0;
    if (!report.Ok) {
        FUZZ_CHECK(!report.Error.empty());
        FUZZ_CHECK(!written);
        return 0;
    }
    FUZZ_CHECK(written);
    const TWavHeaderInfo header = ReadWavHeader(target.c_str());
    FUZZ_CHECK(header.Passed());
    FUZZ_CHECK(uint64_t(header.DataLength) == uint64_t(report.Samples) * 2);
    FUZZ_CHECK(uint64_t(st.st_size) == WavHeaderSize + uint64_t(report.Samples) * 2);
    return 0;
}
