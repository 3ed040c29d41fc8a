#pragma once

#include <cstdio>
#include <string>

// A file written beside its target under a temporary name and renamed into place on Commit, so
// that readers see either the earlier file or the complete new one, never a part.
class TAtomicOutput {
public:
    explicit TAtomicOutput(std::string target);
    ~TAtomicOutput(); // removes the temporary file unless committed
    TAtomicOutput(const TAtomicOutput&) = delete;
    TAtomicOutput& operator=(const TAtomicOutput&) = delete;

    std::FILE* Open(); // nullptr on failure, Error() says why
    bool Commit();     // false on failure (temp removed, Error() set)
    void Abandon();
    const std::string& Error() const;
    const std::string& Target() const;

private:
    void Fail(const std::string& what, int error);

    std::string FTarget;
    std::string FTempPath;
    std::FILE* FFile = nullptr;
    std::string FError;
};
