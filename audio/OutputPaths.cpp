/*
 * Derives output names from a source path by string work on the name after the last '/', and asks
 * the file system whether an output is the source itself.
 */
#include "audio/OutputPaths.h"

#include "audio/FileSystem.h"

namespace {

// True when the file name (after the last '/') ends in ".wav" in any letter case.
bool NameEndsInWav(const std::string& path) {
    const std::size_t nameStart = path.find_last_of('/') + 1; // npos + 1 == 0
    // A name shorter than four characters cannot end in ".wav"; a name that is exactly ".wav"
    // still counts.
    if (path.size() - nameStart < 4)
        return false;
    const char* ending = path.c_str() + path.size() - 4;
    // Only the ASCII letters A to Z are lowered, whatever the locale.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return ending[0] == '.' && lower(ending[1]) == 'w' && lower(ending[2]) == 'a' &&
           lower(ending[3]) == 'v';
}

} // namespace

std::string AdpcmPathFor(const std::string& wavPath) {
    if (NameEndsInWav(wavPath))
        return wavPath.substr(0, wavPath.size() - 4) + ".adpcm";
    return wavPath + ".adpcm";
}

std::string DecodedWavPathFor(const std::string& wavPath) {
    if (NameEndsInWav(wavPath))
        return wavPath.substr(0, wavPath.size() - 4) + "_recovered" +
               wavPath.substr(wavPath.size() - 4);
    return wavPath + "_recovered.wav";
}

std::string DecodedWavPathBeside(const std::string& adpcmPath) {
    const std::size_t nameStart = adpcmPath.find_last_of('/') + 1; // npos + 1 == 0
    const std::size_t dot = adpcmPath.find_last_of('.');
    // A dot that begins the name starts no extension.
    const bool extension = dot != std::string::npos && dot > nameStart;
    // A dot inside a folder name lies before nameStart and cuts nothing: "d/a.b/x" gives
    // "d/a.b/x_recovered.wav".
    return adpcmPath.substr(0, extension ? dot : adpcmPath.size()) + "_recovered.wav";
}

bool OutputIsSource(const std::string& sourcePath, const std::string& outputPath) {
    return IsSameFile(sourcePath, outputPath);
}
