// The output path rule as a table.

#include "audio/OutputPaths.h"

#include <gtest/gtest.h>

namespace {

struct PathCase {
    std::string Source;
    std::string Adpcm;
    std::string Decoded;
};

std::string Folder(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

TEST(OutputPathsTest, Table) {
    const PathCase cases[] = {
        {"/home/u/voice/hello.wav", "/home/u/voice/hello.adpcm",
         "/home/u/voice/hello_recovered.wav"},
        {"x.WAV", "x.adpcm", "x_recovered.WAV"},
        {"x.Wav", "x.adpcm", "x_recovered.Wav"},
        {"x.wAV", "x.adpcm", "x_recovered.wAV"},
        {"rel/take 1.wav", "rel/take 1.adpcm", "rel/take 1_recovered.wav"},
        // Only the name counts: a folder called "a.wav" stays as it is.
        {"/d/a.wav/b.wav", "/d/a.wav/b.adpcm", "/d/a.wav/b_recovered.wav"},
        {"/d/a.wav/b", "/d/a.wav/b.adpcm", "/d/a.wav/b_recovered.wav"},
        {"/d/a.wav/", "/d/a.wav/.adpcm", "/d/a.wav/_recovered.wav"},
        // No ".wav" ending: append, never yield the source path itself.
        {"/d/song", "/d/song.adpcm", "/d/song_recovered.wav"},
        {"/d/song.wav.bak", "/d/song.wav.bak.adpcm", "/d/song.wav.bak_recovered.wav"},
        {"/d/song.wave", "/d/song.wave.adpcm", "/d/song.wave_recovered.wav"},
        {"/d/song.adpcm", "/d/song.adpcm.adpcm", "/d/song.adpcm_recovered.wav"},
        {"/d/wav", "/d/wav.adpcm", "/d/wav_recovered.wav"},
        {"/d/x.wav ", "/d/x.wav .adpcm", "/d/x.wav _recovered.wav"},
        // Degenerate names still give paths of their own in the same folder.
        {"/d/.wav", "/d/.adpcm", "/d/_recovered.wav"},
        {"/d/", "/d/.adpcm", "/d/_recovered.wav"},
        {"/", "/.adpcm", "/_recovered.wav"},
        {"", ".adpcm", "_recovered.wav"},
        {".wav", ".adpcm", "_recovered.wav"},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.Source);
        const std::string adpcm = AdpcmPathFor(c.Source);
        const std::string decoded = DecodedWavPathFor(c.Source);
        EXPECT_EQ(adpcm, c.Adpcm);
        EXPECT_EQ(decoded, c.Decoded);
        EXPECT_NE(adpcm, c.Source);
        EXPECT_NE(decoded, c.Source);
        EXPECT_NE(adpcm, decoded);
        EXPECT_EQ(Folder(adpcm), Folder(c.Source));
        EXPECT_EQ(Folder(decoded), Folder(c.Source));
    }
}

// The decoded file beside an ADPCM file the user named: its extension, and only that of its
// name, gives way to "_recovered.wav".
TEST(OutputPathsTest, DecodedBesideANamedAdpcmFile) {
    const struct {
        std::string Adpcm;
        std::string Decoded;
    } cases[] = {
        {"/out/hello.adpcm", "/out/hello_recovered.wav"},
        {"/out/hello", "/out/hello_recovered.wav"},
        {"/out/take.1.adpcm", "/out/take.1_recovered.wav"},
        {"/out.d/hello", "/out.d/hello_recovered.wav"},
        {"/out/.hidden", "/out/.hidden_recovered.wav"},
        {"/out/hello.", "/out/hello_recovered.wav"},
        {"hello.wav", "hello_recovered.wav"},
        {"rel/x.ADPCM", "rel/x_recovered.wav"},
        {"/out/", "/out/_recovered.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Adpcm);
        const std::string decoded = DecodedWavPathBeside(c.Adpcm);
        EXPECT_EQ(decoded, c.Decoded);
        EXPECT_NE(decoded, c.Adpcm);
        EXPECT_EQ(Folder(decoded), Folder(c.Adpcm));
    }
}

} // namespace
