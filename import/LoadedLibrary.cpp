/*
 * Opens a shared library with dlopen and looks up symbols with dlsym, remembering a failed open
 * and any missing symbol so that Failure can report once, after every lookup.
 */
#include "import/LoadedLibrary.h"

#include "import/LibraryLinking.h"

#if !ORVANE_IMPORT_LINKED

#include <dlfcn.h>

TLoadedLibrary::TLoadedLibrary(const char* soname, const char* name)
    : FSoname(soname), FName(name), FHandle(::dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
    if (!FHandle) {
        const char* why = ::dlerror();
        FOpenError = why ? why : soname;
    }
}

void* TLoadedLibrary::Symbol(const char* symbol) {
    void* found = FHandle ? ::dlsym(FHandle, symbol) : nullptr;
    if (!found)
        FComplete = false;
    return found;
}

std::string TLoadedLibrary::Failure(const char* purpose) const {
    // A failed open is reported first, as every lookup then fails too.
    if (!FHandle)
        return std::string(FName) + " is not installed (" + FOpenError + ")";
    if (!FComplete)
        return std::string("the installed ") + FSoname + " lacks what " + purpose + " needs";
    return {};
}

#endif
