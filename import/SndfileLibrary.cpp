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

#include <dlfcn.h>

namespace {

// The soname the package depends on (libsndfile1).
constexpr const char* LibraryName = "libsndfile.so.1";

template <class Function> bool Resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

TSndfileLibrary Library;

} // namespace

const TSndfileLibrary* TSndfileLibrary::Load(std::string& error) {
    static std::string failure;
    static const TSndfileLibrary* loaded = []() -> const TSndfileLibrary* {
        void* library = ::dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* why = ::dlerror();
            failure =
                std::string("libsndfile is not installed (") + (why ? why : LibraryName) + ")";
            return nullptr;
        }
        const bool complete = Resolve(library, "sf_open_fd", Library.OpenFd) &&
                              Resolve(library, "sf_close", Library.Close) &&
                              Resolve(library, "sf_command", Library.Command) &&
                              Resolve(library, "sf_error", Library.Error) &&
                              Resolve(library, "sf_strerror", Library.StrError) &&
                              Resolve(library, "sf_readf_float", Library.ReadFloat) &&
                              Resolve(library, "sf_readf_short", Library.ReadShort);
        if (!complete) {
            failure = std::string("the installed ") + LibraryName + " lacks what reading needs";
            return nullptr;
        }
        return &Library; // kept loaded for the process
    }();
    if (!loaded)
        error = failure;
    return loaded;
}

const TSndfileLibrary& TSndfileLibrary::Loaded() {
    return Library;
}

#endif
