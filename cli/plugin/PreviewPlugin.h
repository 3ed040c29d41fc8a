#pragma once

#include "cli/PreviewOutput.h"

#include <memory>

class QGuiApplication;

// The preview's painter and player behind IPreviewOutput, for orvane-cli to load at run time.
class TPreviewPlugin : public IPreviewOutput {
public:
    TPreviewPlugin();
    ~TPreviewPlugin() override;

    void Start(bool verbose) override;
    void Finish() override;
    std::string WritePng(const TPreviewSound& sound, const std::string& path, int width,
                         int height) override;
    std::string Play(const std::vector<int16_t>& samples,
                     const std::function<bool()>& stop) override;

private:
    std::unique_ptr<QGuiApplication> FApplication;
};

extern "C" __attribute__((visibility("default"))) IPreviewOutput* OrvanePreviewOutput();
