#include "import/SoxrLibrary.h"
#include "import/LibraryLinking.h"

#if ORVANE_IMPORT_LINKED

// Linked into the program (import/CMakeLists.txt, web/core/CMakeLists.txt).
const TSoxrLibrary* TSoxrLibrary::Load(std::string&) {
    static const TSoxrLibrary soxr{&soxr_io_spec, &soxr_quality_spec, &soxr_create, &soxr_process,
                                   &soxr_delete};
    return &soxr;
}

#else

#include "import/LoadedLibrary.h"

// Loaded once and kept for the process; the soname is the one the package depends on
// (libsoxr0).
const TSoxrLibrary* TSoxrLibrary::Load(std::string& error) {
    static TSoxrLibrary soxr;
    static const std::string failure = [] {
        TLoadedLibrary library("libsoxr.so.0", "libsoxr");
        library.Resolve("soxr_io_spec", soxr.IoSpec);
        library.Resolve("soxr_quality_spec", soxr.QualitySpec);
        library.Resolve("soxr_create", soxr.Create);
        library.Resolve("soxr_process", soxr.Process);
        library.Resolve("soxr_delete", soxr.Delete);
        return library.Failure("resampling");
    }();
    if (!failure.empty()) {
        error = failure;
        return nullptr;
    }
    return &soxr;
}

#endif
