#pragma once

#include "audio/Result.h"
#include "protocol/ReportStream.h"

#include <string>

// An ADPCM file that was written earlier, read once for sending (a regular file only): its
// size found by reading it through, and the bytes one report stream carries of it.
TResult ReadStreamFile(const std::string& path, TStreamPlan& plan);
