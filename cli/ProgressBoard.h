#pragma once

#include <cstdint>
#include <map>
#include <string>

// Shows how far the running transfers have come on standard error: on a terminal one line per
// transfer (its device, a bar, percent) redrawn in place below the messages; otherwise a line
// per transfer at every tenth, so that logs stay short. On a terminal the bars are drawn again
// only by Show, so that many transfers beginning or moving at once cost one drawing, not one
// each. Used on the main thread only.
class TProgressBoard {
public:
    explicit TProgressBoard(bool terminal);
    TProgressBoard(const TProgressBoard&) = delete;
    TProgressBoard& operator=(const TProgressBoard&) = delete;
    ~TProgressBoard();

    static bool StandardErrorIsTerminal();

    // A line for a new transfer of `total` units; returns its key.
    int Add(const std::string& subject, uint64_t total);
    void Update(int key, uint64_t done);
    void Remove(int key);
    // "orvane-cli: SUBJECT: TEXT" above the bars.
    void Message(const std::string& subject, const std::string& text);
    // Draws the bars when they changed since they were last drawn.
    void Show();

private:
    struct TLine {
        std::string Subject;
        uint64_t Total;
        int Shown; // percent on the bar, or tenths printed as lines
    };
    void Erase();
    void Draw();

    const bool FTerminal;
    std::map<int, TLine> FLines; // by key, so in the order added
    int FNextKey = 0;
    int FDrawn = 0; // bar lines on the terminal now
    bool FChanged = false;
};
