#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TPreviewSound;

// What `orvane-cli preview` needs of a toolkit with a painter and a sound output: drawing a PNG
// and playing sound. It lives in a library that the command loads only when asked to draw or
// play, so that no other command loads a toolkit, the sound server's client or X11.
class IPreviewOutput {
public:
    virtual ~IPreviewOutput() = default;

    // Before the others: `verbose` lets the libraries underneath speak on standard error too.
    virtual void Start(bool verbose) = 0;
    // Ends what Start began, before the program ends.
    virtual void Finish() = 0;
    // Draws the source and the device's sound into a PNG; empty on success, else why not.
    virtual std::string WritePng(const TPreviewSound& sound, const std::string& path, int width,
                                 int height) = 0;
    // Plays the samples on the default audio output until they end or `stop` says so; empty on
    // success, else why not.
    virtual std::string Play(const std::vector<int16_t>& samples,
                             const std::function<bool()>& stop) = 0;
};

// The library's one exported function, found by this name: the output, which lives as long as
// the process.
using TPreviewOutputEntry = IPreviewOutput* (*)();
#define ORVANE_PREVIEW_OUTPUT_ENTRY "OrvanePreviewOutput"
