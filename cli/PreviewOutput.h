#pragma once

#include <QtPlugin>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCoreApplication;
class TPreviewSound;

// What `orvane-cli preview` needs of Qt Gui and Qt Multimedia: drawing a PNG and playing sound.
// It lives in a plugin that the command loads only when asked to draw or play, so that no other
// command loads Qt Gui, Multimedia, the sound server's client or X11.
class IPreviewOutput {
public:
    virtual ~IPreviewOutput() = default;

    // Drawing text takes a QGuiApplication; the plugin makes it before anything else runs.
    virtual std::unique_ptr<QCoreApplication> CreateApplication(int& argc, char** argv) = 0;
    // Draws the source and the device's sound into a PNG; empty on success, else why not.
    virtual std::string WritePng(const TPreviewSound& sound, const std::string& path, int width,
                                 int height) = 0;
    // Plays the samples on the default audio output until they end or `stop` says so; empty on
    // success, else why not.
    virtual std::string Play(const std::vector<int16_t>& samples,
                             const std::function<bool()>& stop) = 0;
};

#define IPreviewOutput_iid "org.orvane.Orvane.PreviewOutput/1"
Q_DECLARE_INTERFACE(IPreviewOutput, IPreviewOutput_iid)
