#include "audio/LoadPreparation.h"

#include "audio/FileSystem.h"

#include <cerrno>

TResult PrepareLoad(const TLoadFiles& files, const TAdpcmWriter& write, TStreamPlan& plan) {
    plan = TStreamPlan{};
    std::vector<std::string> outputs{files.Adpcm};
    outputs.insert(outputs.end(), files.LaterOutputs.begin(), files.LaterOutputs.end());
    for (const std::string& output : outputs) {
        if (IsSameFile(files.Source, output))
            return TResult::Failed(TFileError::IsTheSource, output, "the source file itself",
                                   EEXIST);
    }
    if (TResult written = write(); !written)
        return written;
    if (!MeasureStream(files.Adpcm, plan))
        return TResult::FromErrno(TFileError::CannotRead, files.Adpcm, errno != 0 ? errno : EIO);
    return TResult::Done();
}
