#pragma once

#include <QString>

#include <cstdint>

// Shows how far a transfer has come on standard error: a bar redrawn in place on a terminal,
// otherwise a line at every tenth, so that logs stay short.
class TProgressReporter {
public:
    TProgressReporter(QString subject, uint64_t total, bool terminal);
    TProgressReporter(const TProgressReporter&) = delete;
    TProgressReporter& operator=(const TProgressReporter&) = delete;

    static bool StandardErrorIsTerminal();

    void Advance(uint64_t units);
    // Ends the bar's line, so that later messages start on a line of their own.
    void Finish();

private:
    void Draw(int percent);

    const QString FSubject;
    const uint64_t FTotal;
    const bool FTerminal;
    uint64_t FDone = 0;
    int FShown = -1; // percent on the bar, or tenths printed as lines
    bool FLineOpen = false;
};
