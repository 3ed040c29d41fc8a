// The emulator's command line: any arguments (each ended by a zero byte), numbers and paths
// included.
#include "emulator/EmulatorOptions.h"
#include "tests/fuzz/FuzzSupport.h"

// Every zero byte ends an argument, so two in a row pass an empty argument to the parser; only an
// unterminated empty tail is dropped below.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args;
    std::string arg;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(arg);
            arg.clear();
        } else {
            arg += char(data[i]);
        }
    }
    if (!arg.empty())
        args.push_back(arg);

    TEmulatorOptions options;
    std::string error;
    const bool ok = TEmulatorOptions::Parse(args, options, error);
    // Parse must leave a reason exactly when it fails, and none when it succeeds.
    FUZZ_CHECK(ok == error.empty());
    if (!ok || options.Help || options.Version)
        return 0;
    FUZZ_CHECK(options.Name.size() <= 127 && options.Serial.size() <= 63);
    FUZZ_CHECK(!options.ComeBack || options.LeaveAfter > 0);
    return 0;
}
