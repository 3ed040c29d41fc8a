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

#include <dlfcn.h>

namespace {

// The soname the package depends on (libsoxr0).
constexpr const char* LibraryName = "libsoxr.so.0";

template <class Function> bool Resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

} // namespace

const TSoxrLibrary* TSoxrLibrary::Load(std::string& error) {
    static std::string failure;
    static const TSoxrLibrary* loaded = []() -> const TSoxrLibrary* {
        void* library = ::dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* why = ::dlerror();
            failure = std::string("libsoxr is not installed (") + (why ? why : LibraryName) + ")";
            return nullptr;
        }
        static TSoxrLibrary soxr;
        const bool complete = Resolve(library, "soxr_io_spec", soxr.IoSpec) &&
                              Resolve(library, "soxr_quality_spec", soxr.QualitySpec) &&
                              Resolve(library, "soxr_create", soxr.Create) &&
                              Resolve(library, "soxr_process", soxr.Process) &&
                              Resolve(library, "soxr_delete", soxr.Delete);
        if (!complete) {
            failure = std::string("the installed ") + LibraryName + " lacks what resampling needs";
            return nullptr;
        }
        return &soxr; // kept loaded for the process
    }();
    if (!loaded)
        error = failure;
    return loaded;
}

#endif
