#pragma once

#include <string>

// Where a download writes its files, formed from the source WAV path's file name alone (the part
// after the last '/'), always in the source's folder and never equal to the source path:
//   a name ending in ".wav" (any letter case) has that ending replaced by ".adpcm", or gets
//   "_recovered" put before it for the decoded file ("x.WAV" -> "x.adpcm", "x_recovered.WAV");
//   any other name gets ".adpcm" or "_recovered.wav" appended ("x" -> "x.adpcm",
//   "x_recovered.wav"; "/d/" -> "/d/.adpcm", "/d/_recovered.wav").
// Used by the window and the command-line tool alike.

// The ADPCM file sent to the device.
std::string AdpcmPathFor(const std::string& wavPath);

// The decoded WAV file written on request.
std::string DecodedWavPathFor(const std::string& wavPath);

// The decoded WAV file beside an ADPCM file named by the user: its path without the name's
// extension, and "_recovered.wav" ("d/x.adpcm" -> "d/x_recovered.wav", "d/x" ->
// "d/x_recovered.wav", "d/.x" -> "d/.x_recovered.wav").
std::string DecodedWavPathBeside(const std::string& adpcmPath);

// True when writing `outputPath` would replace the source itself: both name one existing file
// (same device and inode), whatever the spelling: a hard or symbolic link, "..". Such an output
// is refused before anything is opened for writing.
bool OutputIsSource(const std::string& sourcePath, const std::string& outputPath);
