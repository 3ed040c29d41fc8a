// The command line's device options (counts, delays, the folder for received streams) on any
// arguments, each ended by a zero byte, through the same parser the commands use; no application
// object is needed for parsing.
#include "cli/DeviceOptions.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks a command that sends streams (load) or one that does not (devices).
    const bool transfers = data[0] & 1;
    QStringList args{QStringLiteral("orvane-cli")};
    QByteArray arg;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0) {
            if (!arg.isEmpty())
                args << QString::fromUtf8(arg);
            arg.clear();
        } else {
            arg += char(data[i]);
        }
    }
    if (!arg.isEmpty())
        args << QString::fromUtf8(arg);

    TDeviceOptions options(transfers);
    QCommandLineParser parser;
    options.AddTo(parser);
    if (!parser.parse(args))
        return 0;
    options.Read(parser, transfers ? QStringLiteral("load") : QStringLiteral("devices"));
    return 0;
}
