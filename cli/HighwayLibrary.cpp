// Highway's library measures its timer as it is loaded: thousands of serialised clock reads, a
// few milliseconds on a virtual machine, on every start. orvane-cli is linked without it (see
// CMakeLists.txt) and the entry points of the library's that the encoders call load it the first
// time an encoder asks which SIMD target to run; every other command never does.

#include <hwy/base.h>
#include <hwy/targets.h>

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// The soname the package depends on (libhwy1), and the version of its symbols.
constexpr const char* LibraryName = "libhwy.so.1";
constexpr const char* SymbolVersion = "HWY_0";

template <class Function> Function Resolve(const char* name) {
    static void* const library = ::dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
    void* symbol = library ? ::dlvsym(library, name, SymbolVersion) : nullptr;
    if (!symbol) {
        // The encoders cannot run without it; the package always installs it.
        const char* why = ::dlerror();
        std::fprintf(stderr, "orvane-cli: cannot load %s (%s)\n", LibraryName,
                     why ? why : "no such symbol");
        std::abort();
    }
    return reinterpret_cast<Function>(symbol);
}

} // namespace

namespace hwy {

ChosenTarget& GetChosenTarget() {
    static const auto chosen = Resolve<ChosenTarget& (*)()>("_ZN3hwy15GetChosenTargetEv");
    return chosen();
}

int64_t SupportedTargets() {
    static const auto supported = Resolve<int64_t (*)()>("_ZN3hwy16SupportedTargetsEv");
    return supported();
}

void SetSupportedTargetsForTest(int64_t targets) {
    static const auto set = Resolve<void (*)(int64_t)>("_ZN3hwy26SetSupportedTargetsForTestEl");
    set(targets);
}

// A failed check in a debug build; the library's own prints and aborts.
void Abort(const char* file, int line, const char* format, ...) {
    static const auto abort =
        Resolve<void (*)(const char*, int, const char*, ...)>("_ZN3hwy5AbortEPKciS1_z");
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    abort(file, line, "%s", message);
    std::abort();
}

} // namespace hwy
