/*
 * Keeps progress lines in a map ordered by key, with each line's Shown field meaning a percent on
 * a terminal and a count of tenths otherwise. On a terminal, Update and Add only mark the board as
 * changed, and Show erases the bars it drew last with cursor-up and clear sequences before drawing
 * them again. Message erases the bars before printing, so messages land above them. Off a
 * terminal, Update prints one report line for each tenth passed. The destructor erases whatever
 * bars are still drawn.
 */
#include "cli/ProgressBoard.h"

#include "cli/CliSupport.h"

#include <algorithm>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr int BarWidth = 40;

int Percent(uint64_t done, uint64_t total) {
    // A total of 0, or done reaching or passing total, gives 100. For example, done 3 of total 8
    // gives 300 / 8 = 37.
    return total == 0 || done >= total ? 100 : int(done * 100 / total);
}

} // namespace

TProgressBoard::TProgressBoard(bool terminal) : FTerminal(terminal) {}

TProgressBoard::~TProgressBoard() {
    Erase();
}

bool TProgressBoard::StandardErrorIsTerminal() {
#ifdef _WIN32
    // A console that takes the escape sequences that redraw the bars; older ones get lines.
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    return GetConsoleMode(err, &mode) &&
           ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
            SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING));
#else
    return isatty(STDERR_FILENO) == 1;
#endif
}

int TProgressBoard::Add(const std::string& subject, uint64_t total) {
    // A log-mode line starts at -1, so its first tenth printed is 10% and a 0% line is never
    // printed.
    FLines.emplace(FNextKey, TLine{subject, total, FTerminal ? 0 : -1});
    FChanged = FTerminal;
    return FNextKey++;
}

void TProgressBoard::Update(int key, uint64_t done) {
    const auto found = FLines.find(key);
    // Unknown keys and lines with a total of 0 are ignored, so a zero-sized transfer never gets a
    // log line.
    if (found == FLines.end() || found->second.Total == 0)
        return;
    TLine* const line = &found->second;
    const int percent = Percent(done, line->Total);
    if (FTerminal) {
        if (percent != line->Shown) {
            line->Shown = percent;
            FChanged = true;
        }
        return;
    }
    // Progress is looked at now and then; each tenth passed since gets its line.
    const int tenths = percent / 10;
    // With Shown 2 and 57% done, tenths is 5, so this prints "30% sent", "40% sent" and "50%
    // sent". The max below keeps Shown from falling back if done goes down.
    for (int tenth = std::max(line->Shown + 1, 1); tenth <= tenths; ++tenth)
        Report(line->Subject, std::to_string(tenth * 10) + "% sent");
    line->Shown = std::max(line->Shown, tenths);
}

void TProgressBoard::Remove(int key) {
    FLines.erase(key);
    FChanged = FTerminal;
}

void TProgressBoard::Message(const std::string& subject, const std::string& text) {
    // The bars are cleared first so the message takes their place, and they come back on the next
    // Show.
    Erase();
    Report(subject, text);
    FChanged = FTerminal;
}

void TProgressBoard::Show() {
    if (!FChanged)
        return;
    Erase();
    Draw();
}

// Back to the first bar line, clearing it and everything below.
void TProgressBoard::Erase() {
    if (FDrawn > 0)
        std::fprintf(stderr, "\x1b[%dA\x1b[J", FDrawn);
    FDrawn = 0;
}

void TProgressBoard::Draw() {
    FChanged = false;
    if (!FTerminal)
        return;
    for (const auto& [key, line] : FLines) {
        // For example, 37% of a 40-character bar is 37 * 40 / 100 = 14 characters of '#'.
        const int filled = line.Shown * BarWidth / 100;
        const std::string bar =
            std::string(size_t(filled), '#') + std::string(size_t(BarWidth - filled), '.');
        std::fprintf(stderr, "%s [%s] %3d%%\n", line.Subject.c_str(), bar.c_str(), line.Shown);
    }
    // Erase moves up by exactly this many lines, so the count must match the lines just printed.
    FDrawn = int(FLines.size());
    std::fflush(stderr);
}
