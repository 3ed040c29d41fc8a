#pragma once

#include <string>

// A shared library opened when first needed and kept for the process, its functions looked up
// by name. Linux only: where the importer's libraries are linked in (LibraryLinking.h) nothing
// is loaded.
class TLoadedLibrary {
public:
    // `soname` is the one the package depends on; `name` is what a message calls the library.
    TLoadedLibrary(const char* soname, const char* name);

    // Sets `function` to the library's symbol, or to null when it lacks it.
    template <class Function> void Resolve(const char* symbol, Function& function) {
        function = reinterpret_cast<Function>(Symbol(symbol));
    }

    // Empty when the library opened and every symbol was found; otherwise why not: "NAME is not
    // installed (REASON)", or "the installed SONAME lacks what PURPOSE needs".
    std::string Failure(const char* purpose) const;

private:
    void* Symbol(const char* symbol);

    const char* FSoname;
    const char* FName;
    void* FHandle = nullptr;
    std::string FOpenError;
    bool FComplete = true;
};
