#pragma once

// Where the importer's libraries are linked into the program rather than loaded when first
// needed: the one-file Windows program and the browser's core, which have no shared libraries to
// load.
#if defined(_WIN32) || defined(__EMSCRIPTEN__)
#define ORVANE_IMPORT_LINKED 1
#else
#define ORVANE_IMPORT_LINKED 0
#endif
