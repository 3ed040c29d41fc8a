/*
 * Fills the table of libsndfile functions the importer calls. When linked, the table points
 * straight at the library's functions. Otherwise it is resolved by name from the shared library
 * the first time Load is called.
 */
#include "import/SndfileLibrary.h"
#include "import/LibraryLinking.h"

#if ORVANE_IMPORT_LINKED

// Linked into the program (import/CMakeLists.txt, web/core/CMakeLists.txt).
namespace {

const TSndfileLibrary Library{&sf_open_fd,  &sf_close,       &sf_command,    &sf_error,
                              &sf_strerror, &sf_readf_float, &sf_readf_short};

} // namespace

const TSndfileLibrary* TSndfileLibrary::Load(std::string&) {
    return &Library;
}

const TSndfileLibrary& TSndfileLibrary::Loaded() {
    return Library;
}

#else

#include "import/LoadedLibrary.h"

namespace {

TSndfileLibrary Library;

} // namespace

// Loaded once for the process; the soname is the one the package depends on (libsndfile1).
const TSndfileLibrary* TSndfileLibrary::Load(std::string& error) {
    // The static initializer runs the resolution once, even with concurrent callers. Its failure
    // text is kept, so every later Load reports the same reason without loading again.
    static const std::string failure = [] {
        TLoadedLibrary library("libsndfile.so.1", "libsndfile");
        library.Resolve("sf_open_fd", Library.OpenFd);
        library.Resolve("sf_close", Library.Close);
        library.Resolve("sf_command", Library.Command);
        library.Resolve("sf_error", Library.Error);
        library.Resolve("sf_strerror", Library.StrError);
        library.Resolve("sf_readf_float", Library.ReadFloat);
        library.Resolve("sf_readf_short", Library.ReadShort);
        return library.Failure("reading");
    }();
    if (!failure.empty()) {
        error = failure;
        return nullptr;
    }
    return &Library;
}

const TSndfileLibrary& TSndfileLibrary::Loaded() {
    // Returns the table whether or not loading worked; its pointers are usable only after Load has
    // returned it.
    return Library;
}

#endif
