#pragma once

#include <string>

class IPreviewOutput;

// Loads the preview's plugin once, from beside the program (a build tree) or from the folder it
// is installed in; the same instance on every later call. nullptr, with `error` saying why, when
// it cannot be loaded.
IPreviewOutput* LoadPreviewOutput(std::string& error);
