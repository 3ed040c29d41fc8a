#pragma once

#include "audio/Result.h"

#include <cstdint>
#include <string>
#include <vector>

// Keeps each received stream as received-N.adpcm in one folder, N counting from 1 past the
// files already there, and on request its decoded WAV file beside it as received-N.wav. A name
// is claimed before it is written, so no saver ever overwrites a stream, its own or another's.
class TStreamSaver {
public:
    TStreamSaver(std::string folder, bool decoded);

    const std::string& Folder() const { return FFolder; }
    // Creates the folder when it is missing (not its parents).
    TResult Prepare();
    // Writes one stream; `path` names the ADPCM file written.
    TResult Save(const std::vector<uint8_t>& data, std::string& path);

private:
    std::string FFolder;
    bool FDecoded;
    unsigned FNext = 1;
};
