/*
 * Turns the emulator's command-line arguments into a TEmulatorOptions and supplies its usage text.
 * Parse walks the arguments once, taking each option's value from the argument after it and
 * collecting everything else as positionals. It checks how options combine only after the loop, so
 * their order does not matter: --return-after may come before --leave-after. Help and version
 * requests skip every later check, so they succeed even without a folder.
 */
#include "emulator/EmulatorOptions.h"

#include <charconv>

namespace {

// Accepts only a whole unsigned decimal number. A sign, spaces or trailing text fail because ptr
// must reach the end; for example "12x" stops at 'x'. A value past 32 bits fails with
// result_out_of_range, and an empty text fails too.
bool ParseCount(const std::string& text, uint32_t& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}

} // namespace

bool TEmulatorOptions::Parse(const std::vector<std::string>& args, TEmulatorOptions& options,
                             std::string& error) {
    // Starts from the defaults, so nothing left from an earlier use of `options` survives.
    options = TEmulatorOptions();
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument as the value whatever it looks like, so "--name --decoded" names
        // the device "--decoded". At the end of the list it fails and names the option.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string text;
        if (arg == "-h" || arg == "--help") {
            options.Help = true;
        } else if (arg == "--version") {
            options.Version = true;
        } else if (arg == "--decoded") {
            options.Decoded = true;
        } else if (arg == "--leave-after") {
            if (!value(text)) {
                return false;
            }
            // Zero is refused because a LeaveAfter of 0 means the device never leaves.
            if (!ParseCount(text, options.LeaveAfter) || options.LeaveAfter == 0) {
                error = "--leave-after needs a number of reports above 0, not \"" + text + "\"";
                return false;
            }
        } else if (arg == "--return-after") {
            if (!value(text)) {
                return false;
            }
            if (!ParseCount(text, options.ReturnAfterMs)) {
                error = "--return-after needs a number of milliseconds, not \"" + text + "\"";
                return false;
            }
            // A delay of 0 is accepted: the device then comes back at once.
            options.ComeBack = true;
        } else if (arg == "--name") {
            if (!value(options.Name)) {
                return false;
            }
        } else if (arg == "--serial") {
            if (!value(options.Serial)) {
                return false;
            }
        } else if (arg == "--uhid") {
            if (!value(options.UhidPath)) {
                return false;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else {
            positional.push_back(arg);
        }
    }
    if (options.Help || options.Version) {
        return true;
    }
    if (positional.size() != 1) {
        error = positional.empty() ? "missing the folder for received streams"
                                   : "only one folder may be given";
        return false;
    }
    options.Folder = positional[0];
    if (options.ComeBack && options.LeaveAfter == 0) {
        error = "--return-after needs --leave-after";
        return false;
    }
    // The kernel keeps these in fixed fields, with room for a terminating zero.
    if (options.Name.size() > 127 || options.Serial.size() > 63) {
        error = "--name takes at most 127 bytes, --serial at most 63";
        return false;
    }
    return true;
}

// Only describes the options; Parse does not read it.
std::string TEmulatorOptions::Usage() {
    return "Usage: orvane-emulator [options] FOLDER\n"
           "\n"
           "Creates a voice device (USB 04b4:f234) through the kernel's uhid driver and saves\n"
           "every complete stream that it receives in FOLDER as received-N.adpcm, with N counting\n"
           "from 1 past the files already there. Short or interrupted streams are reported on\n"
           "standard error. Needs /dev/uhid: run as root or give your user access with a udev\n"
           "rule. Ctrl-C removes the device and ends the program.\n"
           "\n"
           "Options:\n"
           "  --decoded            also save each stream decoded, as received-N.wav\n"
           "  --leave-after N      leave, as if unplugged, after N output reports\n"
           "  --return-after MS    come back MS milliseconds after leaving (once), and stay\n"
           "  --name TEXT          the device's product name\n"
           "  --serial TEXT        the device's serial number (none by default)\n"
           "  --uhid PATH          the uhid node (default /dev/uhid)\n"
           "  -h, --help           show this text\n"
           "  --version            show the version\n"
           "\n"
           "Exit status: 0 when the device was removed on request, 1 on an error, 2 on wrong\n"
           "usage.\n";
}
