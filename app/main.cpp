/*
 * Starts the application: parses the command line, checks the virtual-device options, and opens
 * the main window over a HID backend chosen from them. Help and version are handled before any
 * QApplication exists, so they work without a display. An exception thrown while the window is
 * built or runs is shown through TOrvaneApplication::ShowException, and main still returns 0 after
 * it.
 */
#include "OrvaneVersion.h"
#include "app/OrvaneAppMForm.h"
#include "app/OrvaneApplication.h"
#include "hid/backends/BackendFactory.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <exception>

namespace {

struct TOptions {
    QCommandLineOption VirtualDevice{
        QStringLiteral("virtual-device"),
        QStringLiteral("Start with one virtual voice device attached instead of real devices.")};
    QCommandLineOption SaveReceived{
        QStringLiteral("save-received"),
        QStringLiteral("With --virtual-device: save every stream the virtual device receives in "
                       "<dir> as received-N.adpcm."),
        QStringLiteral("dir")};
};

TBackendChoice ChooseBackend(const QCommandLineParser& parser, const TOptions& options) {
    TBackendChoice choice;
    if (parser.isSet(options.VirtualDevice)) {
        // Only the virtual-device option changes the choice; without it the default TBackendChoice
        // stands, and with it an unset --save-received leaves SaveDirectory empty.
        choice.VirtualDevices = 1;
        choice.SaveDirectory = QFile::encodeName(parser.value(options.SaveReceived)).toStdString();
    }
    return choice;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication::setApplicationName(QStringLiteral("orvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Loads speech into a USB voice device."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const TOptions options;
    parser.addOptions({options.VirtualDevice, options.SaveReceived});

    // parse() takes a QStringList; argv itself stays untouched for the application objects below.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    // Help and version are answered without a display; anything else is parsed again once
    // QApplication has taken its own options (-platform and the like).
    if (parser.parse(arguments) && (parser.isSet(help) || parser.isSet(version))) {
        QCoreApplication terminal(argc, argv);
        // process() prints the help or version and exits here, so control reaches the QApplication
        // below only for other arguments.
        parser.process(terminal);
    }
    TOrvaneApplication app(argc, argv);
    parser.process(app);
    // Checked after process(), which has already refused unknown options; --save-received alone is
    // an error because only the virtual device saves streams.
    if (parser.isSet(options.SaveReceived) && !parser.isSet(options.VirtualDevice)) {
        std::fputs("orvane: --save-received needs --virtual-device\n", stderr);
        return 1;
    }
    // Refused at start, as orvane-cli does: a missing folder would only show when a stream came.
    if (parser.isSet(options.SaveReceived) &&
        !QFileInfo(parser.value(options.SaveReceived)).isDir()) {
        std::fprintf(stderr, "orvane: --save-received: %s: no such directory\n",
                     parser.value(options.SaveReceived).toLocal8Bit().constData());
        return 1;
    }

    try {
        TOrvane window(MakeHidBackend(ChooseBackend(parser, options)));
        window.show();
        QApplication::exec();
    } catch (const std::exception& error) {
        TOrvaneApplication::ShowException(error.what());
    } catch (...) {
        TOrvaneApplication::ShowException("");
    }
    return 0;
}
