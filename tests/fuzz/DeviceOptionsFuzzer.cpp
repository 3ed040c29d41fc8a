// The command line's device options (counts, delays, the folder for received streams) on any
// arguments, each ended by a zero byte, through the same parser the commands use.
#include "cli/CommandLine.h"
#include "cli/DeviceOptions.h"
#include "tests/fuzz/FuzzSupport.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks a command that sends streams (load) or one that does not (devices).
    const bool transfers = data[0] & 1;
    const std::string command = transfers ? "load" : "devices";
    std::vector<std::string> args;
    std::string arg;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0) {
            if (!arg.empty())
                args.push_back(arg);
            arg.clear();
        } else {
            arg += char(data[i]);
        }
    }
    if (!arg.empty())
        args.push_back(arg);

    TDeviceOptions options(transfers);
    TCommandLine parser(command, "");
    options.AddTo(parser);
    std::string error;
    if (!parser.Parse(args, error))
        return 0;
    options.Read(parser, command);
    return 0;
}
