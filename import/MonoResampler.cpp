/*
 * Wraps one libsoxr stream that turns mono float input into 8000 Hz output. Feed pushes input
 * through Process, which loops until libsoxr has taken all of it. Finish passes a null input and
 * drains the filter's tail. Each output block goes to the sink before the next call into libsoxr
 * reuses the same buffer.
 */
#include "import/MonoResampler.h"

#include "import/SoxrLibrary.h"

namespace {

constexpr std::size_t OutputBlock = 8192;

} // namespace

TMonoResampler::TMonoResampler(double inputRate, TSink sink)
    : FSink(std::move(sink)), FOutput(OutputBlock) {
    std::string missing;
    // A failed load or create leaves FSoxr null, so every later Process call returns false and
    // Error() gives the reason.
    FLibrary = TSoxrLibrary::Load(missing);
    if (!FLibrary) {
        FError = "resampler: " + missing;
        return;
    }
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = FLibrary->IoSpec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = FLibrary->QualitySpec(SOXR_VHQ, 0);
    FSoxr = FLibrary->Create(inputRate, OutputRate, 1, &error, &io, &quality, nullptr);
    if (error) {
        FError = std::string("resampler: ") + error;
        FSoxr = nullptr;
    }
}

TMonoResampler::~TMonoResampler() {
    if (FSoxr)
        FLibrary->Delete(FSoxr);
}

bool TMonoResampler::Feed(const float* samples, std::size_t count) {
    // An empty block returns true without calling libsoxr, so a null pointer with no samples is
    // never passed on as the end of the input.
    return count == 0 || Process(samples, count);
}

bool TMonoResampler::Finish() {
    return Process(nullptr, 0);
}

// A null input tells libsoxr that the input has ended; it is then drained until it gives no more.
// libsoxr's output does not depend on how its input and output are cut into blocks.
bool TMonoResampler::Process(const float* samples, std::size_t count) {
    if (!FSoxr)
        return false;
    std::size_t consumed = 0;
    for (;;) {
        std::size_t used = 0;
        std::size_t made = 0;
        const soxr_error_t error =
            FLibrary->Process(FSoxr, samples ? samples + consumed : nullptr, count - consumed,
                              &used, FOutput.data(), FOutput.size(), &made);
        if (error) {
            FError = std::string("resampler: ") + error;
            return false;
        }
        consumed += used;
        if (made > 0) {
            if (!FSink(FOutput.data(), made))
                return false;
            FMade += int64_t(made);
        }
        // With input, the loop stops once all of it is taken. While draining, it stops only when a
        // call makes nothing, because each call fills at most OutputBlock samples.
        if (samples ? consumed >= count : made == 0)
            return true;
    }
}
