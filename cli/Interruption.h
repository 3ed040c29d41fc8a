#pragma once

#include "audio/StopToken.h"

#include <functional>
#include <string>

// Ctrl-C (SIGINT) and SIGTERM, or on Windows the console's Ctrl-C, Ctrl-Break and close, ask a
// transfer, or a command's writing, to end cleanly between two reports or blocks; a second
// signal ends the process as usual, for a write that never returns.
void WatchInterruptions();
bool InterruptRequested();
// Called once a signal has come, on a thread of its own and never in the signal handler, so
// that it may wake a waiting event loop; empty: none. Set on the main thread.
void SetInterruptWake(std::function<void()> wake);
// For the work that looks between blocks whether to stop.
TStopToken InterruptToken();
// 128 + the signal's number: 130 after SIGINT, 143 after SIGTERM.
int InterruptExitCode();
// "orvane-cli: TARGET: WHAT interrupted; ..." saying that nothing was written and what became
// of a file already there; returns InterruptExitCode().
int ReportInterrupted(const std::string& what, const std::string& target);
