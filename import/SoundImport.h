#pragma once

#include "import/ImportReport.h"

#include <cstdint>
#include <string>
#include <vector>

// The importer: any sound libsndfile reads (or samples made in memory, such as speech) becomes a
// source file the check takes: a canonical 44-byte-header PCM WAV, 8000 Hz, 16-bit mono.
// Mono is the mean of the channels; resampling is libsoxr at very high quality; 16-bit samples
// get TPDF dither where the source had more resolution. Plain C++, no Qt.

// Where a conversion writes by default: the source's name without its extension, "_8k.wav"
// appended, in the source's folder ("a/hello.mp3" -> "a/hello_8k.wav", "a/x" -> "a/x_8k.wav").
std::string ConvertedPathFor(const std::string& source);

// Reads "peak", "off", "loudness" or "loudness=LUFS" into `options`; false when it is none.
bool ParseLevel(const std::string& text, TImportOptions& options);

// True when libsndfile reads the file as sound with at least one sample.
bool IsReadableAudio(const std::string& path);

// Converts `source` into `target` (which must not be the source itself). Nothing is written
// unless the whole conversion succeeds; an earlier file at `target` is replaced.
TImportReport ImportSound(const std::string& source, const std::string& target,
                          const TImportOptions& options);

// The same for 16-bit mono samples made in memory; `description` takes the place of the format.
// Its errors name no source file, as there is none.
TImportReport ImportSamples(const std::vector<int16_t>& samples, int rate,
                            const std::string& description, const std::string& target,
                            const TImportOptions& options);
