// The temporary-file-and-rename writer: the target changes only on a successful Commit.

#include "audio/AtomicOutput.h"
#include "AudioTestSupport.h"

#include <sys/stat.h>

namespace audiotest {
namespace {

using AtomicOutputTest = AudioFilesTest;

std::size_t FileCount(const std::string& dir) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir))
        ++count;
    return count;
}

TEST_F(AtomicOutputTest, TargetChangesOnlyOnCommit) {
    enum class End { Commit, Abandon, Destroy };
    for (End end : {End::Commit, End::Abandon, End::Destroy}) {
        SCOPED_TRACE(int(end));
        WriteFile(Path("out"), Bytes{'o', 'l', 'd'});
        {
            TAtomicOutput output(Path("out"));
            EXPECT_EQ(output.Target(), Path("out"));
            std::FILE* file = output.Open();
            ASSERT_NE(file, nullptr) << output.Error();
            ASSERT_EQ(std::fputs("new", file), 1);
            std::fflush(file);
            EXPECT_EQ(ReadFile(Path("out")), (Bytes{'o', 'l', 'd'}));
            EXPECT_EQ(FileCount(Dir), 2u); // the target and the temporary file
            if (end == End::Commit) {
                EXPECT_TRUE(output.Commit()) << output.Error();
            }
            if (end == End::Abandon)
                output.Abandon();
        }
        EXPECT_EQ(ReadFile(Path("out")),
                  end == End::Commit ? (Bytes{'n', 'e', 'w'}) : (Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(FileCount(Dir), 1u);
    }
}

TEST_F(AtomicOutputTest, CommittedFileHasTheUsualPermissions) {
    const mode_t mask = umask(022);
    TAtomicOutput output(Path("out"));
    ASSERT_NE(output.Open(), nullptr);
    ASSERT_TRUE(output.Commit());
    umask(mask);
    struct stat status = {};
    ASSERT_EQ(stat(Path("out").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST_F(AtomicOutputTest, FailuresSayWhyAndLeaveNothing) {
    TAtomicOutput missingFolder(Path("none/out"));
    EXPECT_EQ(missingFolder.Open(), nullptr);
    EXPECT_EQ(missingFolder.Error(),
              "cannot create a file in " + Path("none/") + ": No such file or directory");
    EXPECT_FALSE(missingFolder.Commit());

    // Renaming onto a folder fails after everything was written.
    std::filesystem::create_directory(Path("folder"));
    WriteFile(Path("folder/inside"), Bytes{1});
    TAtomicOutput ontoFolder(Path("folder"));
    ASSERT_NE(ontoFolder.Open(), nullptr);
    EXPECT_FALSE(ontoFolder.Commit());
    EXPECT_NE(ontoFolder.Error().find("cannot write " + Path("folder") + ": "), std::string::npos)
        << ontoFolder.Error();
    EXPECT_EQ(FileCount(Dir), 1u);
}

} // namespace
} // namespace audiotest
