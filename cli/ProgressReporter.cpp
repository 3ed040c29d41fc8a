/*
 * Tracks a single transfer: Advance adds units to a running count and turns it into a percent. On
 * a terminal the bar is redrawn on the same line with a carriage return, and Finish closes that
 * line. Otherwise a report line is printed whenever a new tenth is reached.
 */
#include "cli/ProgressReporter.h"

#include "cli/CliSupport.h"

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int BarWidth = 40;

} // namespace

TProgressReporter::TProgressReporter(QString subject, uint64_t total, bool terminal)
    : FSubject(std::move(subject)), FTotal(total), FTerminal(terminal) {}

bool TProgressReporter::StandardErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

void TProgressReporter::Advance(uint64_t units) {
    FDone += units;
    if (FTotal == 0)
        return;
    // Done at or past the total counts as 100%, which keeps the bar from overflowing.
    const int percent = FDone >= FTotal ? 100 : int(FDone * 100 / FTotal);
    if (FTerminal) {
        if (percent != FShown)
            Draw(percent);
        FShown = percent;
        return;
    }
    const int tenths = percent / 10;
    // Only the tenth just reached is printed, so a jump from 10% to 40% prints "40% sent" alone
    // and skips 20% and 30%.
    if (tenths > 0 && tenths != FShown)
        Report(FSubject, QStringLiteral("%1% sent").arg(tenths * 10));
    FShown = tenths;
}

void TProgressReporter::Finish() {
    if (FLineOpen)
        std::fputc('\n', stderr);
    FLineOpen = false;
}

void TProgressReporter::Draw(int percent) {
    const int filled = percent * BarWidth / 100;
    const QString bar = QString(filled, u'#') + QString(BarWidth - filled, u'.');
    // The leading carriage return overwrites the previous bar, and FLineOpen tells Finish that a
    // newline is owed.
    std::fprintf(stderr, "\r%s [%s] %3d%%", FSubject.toLocal8Bit().constData(),
                 bar.toLatin1().constData(), percent);
    std::fflush(stderr);
    FLineOpen = true;
}
