#include "import/Ebur128Library.h"
#include "import/LibraryLinking.h"

#if ORVANE_IMPORT_LINKED

// Linked into the program (import/CMakeLists.txt, web/core/CMakeLists.txt).
const TEbur128Library* TEbur128Library::Load(std::string&) {
    static const TEbur128Library ebur128{&ebur128_init, &ebur128_add_frames_float,
                                         &ebur128_loudness_global, &ebur128_destroy};
    return &ebur128;
}

#else

#include "import/LoadedLibrary.h"

// Loaded once and kept for the process; the soname is the one the package depends on
// (libebur128-1).
const TEbur128Library* TEbur128Library::Load(std::string& error) {
    static TEbur128Library ebur128;
    static const std::string failure = [] {
        TLoadedLibrary library("libebur128.so.1", "libebur128");
        library.Resolve("ebur128_init", ebur128.Init);
        library.Resolve("ebur128_add_frames_float", ebur128.AddFramesFloat);
        library.Resolve("ebur128_loudness_global", ebur128.LoudnessGlobal);
        library.Resolve("ebur128_destroy", ebur128.Destroy);
        return library.Failure("measuring");
    }();
    if (!failure.empty()) {
        error = failure;
        return nullptr;
    }
    return &ebur128;
}

#endif
