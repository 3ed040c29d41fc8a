#pragma once

#include "audio/Result.h"
#include "audio/WrittenStream.h"
#include "protocol/ReportStream.h"

#include <functional>
#include <string>
#include <vector>

// The files of one load: the source, the ADPCM file the encoder writes, and any file written
// after the transfer (the decoded WAV file). None of the outputs may be the source itself.
struct TLoadFiles {
    std::string Source;
    std::string Adpcm;
    std::vector<std::string> LaterOutputs;
};

// Writes the ADPCM file once, handing every byte it writes to `written`: the front end's own
// encoder call, with whatever it tells its user.
using TAdpcmWriter = std::function<TResult(TWrittenStream& written)>;

// One preparation for the window and the command line alike: refuses an output that is the
// source (a link or another spelling of it) before anything is written, and has `write` encode.
// `plan` then holds what was written, so that no sender reads the file back. `tap`, when
// given, sees every byte written (a checksum of the file).
TResult PrepareLoad(const TLoadFiles& files, const TAdpcmWriter& write, TStreamPlan& plan,
                    TWrittenStream::TTap tap = {});
