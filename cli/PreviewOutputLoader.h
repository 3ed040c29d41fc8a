#pragma once

#include <string>

class IPreviewOutput;

// Loads the preview's drawing and playback once, from beside the program (a build tree) or from
// the folder it is installed in, and starts it; the same instance on every later call. nullptr,
// with `error` saying why, when it cannot be loaded.
IPreviewOutput* LoadPreviewOutput(bool verbose, std::string& error);
