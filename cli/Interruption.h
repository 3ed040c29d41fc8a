#pragma once

// Ctrl-C (SIGINT) and SIGTERM ask a transfer to end cleanly between two reports; a second signal
// ends the process as usual, for a write that never returns.
void WatchInterruptions();
bool InterruptRequested();
