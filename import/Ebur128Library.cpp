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

#include <dlfcn.h>

namespace {

// The soname the package depends on (libebur128-1).
constexpr const char* LibraryName = "libebur128.so.1";

template <class Function> bool Resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

} // namespace

const TEbur128Library* TEbur128Library::Load(std::string& error) {
    static std::string failure;
    static const TEbur128Library* loaded = []() -> const TEbur128Library* {
        void* library = ::dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* why = ::dlerror();
            failure =
                std::string("libebur128 is not installed (") + (why ? why : LibraryName) + ")";
            return nullptr;
        }
        static TEbur128Library ebur128;
        const bool complete =
            Resolve(library, "ebur128_init", ebur128.Init) &&
            Resolve(library, "ebur128_add_frames_float", ebur128.AddFramesFloat) &&
            Resolve(library, "ebur128_loudness_global", ebur128.LoudnessGlobal) &&
            Resolve(library, "ebur128_destroy", ebur128.Destroy);
        if (!complete) {
            failure = std::string("the installed ") + LibraryName + " lacks what measuring needs";
            return nullptr;
        }
        return &ebur128; // kept loaded for the process
    }();
    if (!loaded)
        error = failure;
    return loaded;
}

#endif
