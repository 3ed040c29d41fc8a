/*
 * Checks TEmulatorOptions::Parse, which takes the arguments without the program name, fills an
 * options object and returns false with a message in error when the command line is not valid. One
 * table covers acceptance and each kind of error. Two more tests check that every option lands in
 * its field and which defaults stay when only the folder is given.
 */
#include "emulator/EmulatorOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// ErrorPart is matched as a substring of the error and is ignored for valid lines.
struct TOptionsCase {
    std::vector<std::string> Args;
    bool Valid;
    std::string ErrorPart; // part of the error message when not valid
};

TEST(EmulatorOptions, AcceptsOrExplainsEachCommandLine) {
    // --help and --version are accepted without a folder. --return-after 0 is allowed, while
    // --leave-after must be above 0 and --return-after needs --leave-after. The length limits are
    // probed one above them: a 64-character serial breaks "at most 63" and a 128-character name
    // breaks "at most 127".
    const TOptionsCase cases[] = {
        {{"out"}, true, ""},
        {{"--help"}, true, ""},
        {{"--version"}, true, ""},
        {{"--leave-after", "3", "--return-after", "0", "out"}, true, ""},
        {{}, false, "missing the folder"},
        {{"a", "b"}, false, "only one folder"},
        {{"--bogus", "out"}, false, "unknown option --bogus"},
        {{"out", "--leave-after"}, false, "needs a value"},
        {{"--leave-after", "0", "out"}, false, "above 0"},
        {{"--leave-after", "-1", "out"}, false, "above 0"},
        {{"--leave-after", "5x", "out"}, false, "\"5x\""},
        {{"--return-after", "10", "out"}, false, "needs --leave-after"},
        {{"--leave-after", "1", "--return-after", "soon", "out"}, false, "milliseconds"},
        {{"--serial", std::string(64, 's'), "out"}, false, "at most 63"},
        {{"--name", std::string(128, 'n'), "out"}, false, "at most 127"},
    };
    for (const TOptionsCase& c : cases) {
        std::string line;
        // The arguments are joined with spaces only to label the trace; the trailing space does no
        // harm.
        for (const std::string& arg : c.Args) {
            line += arg + " ";
        }
        SCOPED_TRACE(line);
        TEmulatorOptions options;
        std::string error;
        // The error text is printed only when the result differs from the one expected, which
        // shows why a valid line was refused.
        EXPECT_EQ(TEmulatorOptions::Parse(c.Args, options, error), c.Valid) << error;
        if (!c.Valid) {
            EXPECT_NE(error.find(c.ErrorPart), std::string::npos) << error;
        }
    }
}

// Every option at once, with the folder last, to show that options and the folder may mix in any
// order.
TEST(EmulatorOptions, ReadsEveryValue) {
    TEmulatorOptions options;
    std::string error;
    ASSERT_TRUE(
        TEmulatorOptions::Parse({"--decoded", "--leave-after", "20", "--return-after", "1500",
                                 "--name", "Desk", "--serial", "A1", "--uhid", "/tmp/u", "rx"},
                                options, error))
        << error;
    EXPECT_EQ(options.Folder, "rx");
    EXPECT_TRUE(options.Decoded);
    EXPECT_EQ(options.LeaveAfter, 20u);
    // ComeBack is not an option of its own; giving --return-after sets it.
    EXPECT_TRUE(options.ComeBack);
    EXPECT_EQ(options.ReturnAfterMs, 1500u);
    EXPECT_EQ(options.Name, "Desk");
    EXPECT_EQ(options.Serial, "A1");
    EXPECT_EQ(options.UhidPath, "/tmp/u");
}

// With only a folder, the emulator never leaves, reads /dev/uhid and has no serial.
TEST(EmulatorOptions, DefaultsStayWithoutOptions) {
    TEmulatorOptions options;
    std::string error;
    ASSERT_TRUE(TEmulatorOptions::Parse({"rx"}, options, error));
    EXPECT_FALSE(options.Decoded);
    EXPECT_EQ(options.LeaveAfter, 0u);
    EXPECT_FALSE(options.ComeBack);
    EXPECT_EQ(options.UhidPath, "/dev/uhid");
    EXPECT_TRUE(options.Serial.empty());
}

} // namespace
