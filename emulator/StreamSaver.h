#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Keeps each received stream as received-N.adpcm in one folder, N counting from 1 past the
// files already there, and on request its decoded WAV file beside it as received-N.wav.
class TStreamSaver {
public:
    TStreamSaver(std::string folder, bool decoded);

    // Creates the folder when it is missing. False with `error` set when it cannot.
    bool Prepare(std::string& error);
    // Writes one stream. False with `error` set; `path` names the ADPCM file that was written.
    bool Save(const std::vector<uint8_t>& data, std::string& path, std::string& error);

private:
    // Claims the next free received-N.adpcm; -1 with `error` set when none can be made.
    int ClaimFile(std::string& path, std::string& error);

    std::string FFolder;
    bool FDecoded;
    unsigned FNext = 1;
};
