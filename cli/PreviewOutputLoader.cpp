#include "cli/PreviewOutputLoader.h"

#include "cli/PreviewOutput.h"

#include <QPluginLoader>
#include <QString>

#include <filesystem>
#include <system_error>

namespace {

// Found before the application object exists, so the program's own folder comes from the
// kernel rather than from Qt.
std::filesystem::path ProgramFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program.parent_path();
}

std::string PluginPath() {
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
    return candidates[1].lexically_normal().string();
}

} // namespace

IPreviewOutput* LoadPreviewOutput(std::string& error) {
    static QPluginLoader* loader = nullptr;
    static IPreviewOutput* output = nullptr;
    if (output)
        return output;
    const std::string path = PluginPath();
    if (!loader)
        loader = new QPluginLoader(QString::fromStdString(path)); // lives as long as the process
    output = qobject_cast<IPreviewOutput*>(loader->instance());
    if (!output)
        error = "cannot load the preview's drawing and playback (" + path +
                "): " + loader->errorString().toStdString();
    return output;
}
