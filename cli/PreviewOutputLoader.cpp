/*
 * Finds the preview output library and loads it with dlopen, then looks up its entry function,
 * creates the output and starts it. On Windows it only returns an error. The library is looked for
 * first beside the running program and then in the plugin folder relative to it. A successful load
 * is cached in a function-local static, so later calls return the same started output.
 */
#include "cli/PreviewOutputLoader.h"

#include "cli/PreviewOutput.h"

#ifndef _WIN32
#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#endif

#ifndef _WIN32
namespace {

std::filesystem::path ProgramFolder() {
    std::error_code error;
    // This reads the Linux path of the running executable. If it fails, the folder is empty and
    // both candidates become relative paths.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program.parent_path();
}

std::string LibraryPath() {
    const std::filesystem::path folder = ProgramFolder();
    const std::filesystem::path candidates[] = {
        folder / ORVANE_PREVIEW_PLUGIN_FILE,
        folder / ORVANE_PLUGIN_DIR_FROM_BIN / ORVANE_PREVIEW_PLUGIN_FILE,
    };
    for (const std::filesystem::path& candidate : candidates) {
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error))
            return candidate.lexically_normal().string();
    }
    // When neither candidate exists, the installed-layout path is returned, so the dlopen error
    // names that path.
    return candidates[1].lexically_normal().string();
}

} // namespace
#endif

IPreviewOutput* LoadPreviewOutput(bool verbose, std::string& error) {
    // Set only after a successful load, so a failed load is tried again on the next call.
    static IPreviewOutput* output = nullptr;
    if (output)
        return output;
#ifdef _WIN32
    (void)verbose;
    error = "drawing and playing need the web edition or the Linux build";
    return nullptr;
#else
    const std::string path = LibraryPath();
    // Never closed: the output lives as long as the process.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto entry =
        library
            ? reinterpret_cast<TPreviewOutputEntry>(::dlsym(library, ORVANE_PREVIEW_OUTPUT_ENTRY))
            : nullptr;
    if (!entry) {
        const char* reason = ::dlerror();
        error = "cannot load the preview's drawing and playback (" + path +
                "): " + (reason ? reason : "no entry point");
        return nullptr;
    }
    output = entry();
    // Start runs exactly once, right after the output is created and before it is cached.
    output->Start(verbose);
    return output;
#endif
}
