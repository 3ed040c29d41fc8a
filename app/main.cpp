#include "app/OrvaneAppMForm.h"
#include "hid/VirtualHidBackend.h"
#include "hid/hidraw/HidrawBackend.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>

#include <cstdio>
#include <exception>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Orvane"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Loads speech into a USB voice device."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption virtualDevice(
        QStringLiteral("virtual-device"),
        QStringLiteral("Start with one virtual voice device attached instead of real devices."));
    const QCommandLineOption saveReceived(
        QStringLiteral("save-received"),
        QStringLiteral("With --virtual-device: save every stream the virtual device receives "
                       "in <dir> as received-N.adpcm."),
        QStringLiteral("dir"));
    parser.addOption(virtualDevice);
    parser.addOption(saveReceived);
    parser.process(app);
    if (parser.isSet(saveReceived) && !parser.isSet(virtualDevice)) {
        std::fputs("orvane: --save-received needs --virtual-device\n", stderr);
        return 1;
    }

    try {
        std::unique_ptr<IHidBackend> backend;
        if (parser.isSet(virtualDevice)) {
            auto virtualBackend = std::make_unique<TVirtualHidBackend>();
            virtualBackend->PlugVoiceDevice();
            if (parser.isSet(saveReceived)) {
                virtualBackend->SetSaveDirectory(parser.value(saveReceived));
            }
            backend = std::move(virtualBackend);
        } else {
            backend = CreateHidrawBackend();
        }
        TOrvane window(std::move(backend));
        Orvane = &window;
        window.show();
        QApplication::exec();
        Orvane = nullptr;
    } catch (const std::exception& error) {
        Orvane = nullptr;
        QMessageBox::critical(nullptr, QStringLiteral("Orvane"),
                              QString::fromLocal8Bit(error.what()));
    } catch (...) {
        Orvane = nullptr;
        QMessageBox::critical(nullptr, QStringLiteral("Orvane"), QString());
    }
    return 0;
}
