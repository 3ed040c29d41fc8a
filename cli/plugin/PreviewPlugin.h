#pragma once

#include "cli/PreviewOutput.h"

#include <QObject>

// The preview's painter and player behind IPreviewOutput, for orvane-cli to load at run time.
class TPreviewPlugin : public QObject, public IPreviewOutput {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IPreviewOutput_iid)
    Q_INTERFACES(IPreviewOutput)
public:
    std::unique_ptr<QCoreApplication> CreateApplication(int& argc, char** argv) override;
    std::string WritePng(const TPreviewSound& sound, const std::string& path, int width,
                         int height) override;
    std::string Play(const std::vector<int16_t>& samples,
                     const std::function<bool()>& stop) override;
};
