/*
 * Prepares one load in a fixed order: first every output path is checked against the source, then
 * the caller's writer runs on a stream whose written bytes become the plan.
 */
#include "audio/LoadPreparation.h"

#include "audio/FileSystem.h"

#include <cerrno>

TResult PrepareLoad(const TLoadFiles& files, const TAdpcmWriter& write, TStreamPlan& plan,
                    TWrittenStream::TTap tap) {
    // Emptied first, so a refused output or a failed write leaves no earlier plan behind.
    plan = TStreamPlan{};
    // The ADPCM file is checked before the later outputs, and the first clash found is the one
    // reported.
    std::vector<std::string> outputs{files.Adpcm};
    outputs.insert(outputs.end(), files.LaterOutputs.begin(), files.LaterOutputs.end());
    for (const std::string& output : outputs) {
        if (IsSameFile(files.Source, output))
            return TResult::Failed(TFileError::IsTheSource, output, "the source file itself",
                                   EEXIST);
    }
    TWrittenStream written(std::move(tap));
    if (TResult done = write(written); !done)
        return done;
    plan = written.TakePlan(files.Adpcm);
    return TResult::Done();
}
