#pragma once

#include "cli/ProgressBoard.h"
#include "cli/SerialTargets.h"

#include "hid/HidBackend.h"
#include "protocol/ReportStream.h"

#include "hid/HidEventLoop.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class THidController;
class THidDevice;
class TTransferWorker;

// How the transfers of one command ended.
struct TLoadSummary {
    int Completed = 0;
    int Terminated = 0; // the device left, a write failed, or Ctrl-C
    int Failed = 0;     // the transfer could not begin, or the file ended early
    int Skipped = 0;    // sequential: never begun, as Ctrl-C came first
    bool AllCompleted() const { return Terminated == 0 && Failed == 0 && Skipped == 0; }
};

// Loads one prepared stream into voice devices, each by a TTransferWorker on a thread of its
// own, while this (main) thread runs the device layer's event loop to see devices arrive and
// leave and to show progress. A device is checked out for its transfer and checked in once its
// worker has ended; the worker holds only the device's connection (see TTransferWorker for who owns
// what). Ctrl-C and SIGTERM end every running transfer as terminated.
class TTransferRunner {
public:
    struct TSettings {
        bool Sequential = false; // one device after another instead of all at once
        bool Watch = false;      // also every voice device that arrives, until Ctrl-C
        unsigned Count = 0; // watch mode: no new transfer after this many completed; 0: no limit
        bool Json = false;  // a JSON line per result on standard output
        // Watch mode: only the voice devices with these serial numbers are loaded, the others
        // named and left alone; empty: every one.
        std::vector<std::string> Serials;
        std::string Sha256; // the ADPCM file's checksum, for the JSON lines
    };

    // `loop` is the controller's.
    TTransferRunner(THidController& controller, THidEventLoop& loop, TStreamPlan plan,
                    TSettings settings);
    TTransferRunner(const TTransferRunner&) = delete;
    TTransferRunner& operator=(const TTransferRunner&) = delete;
    ~TTransferRunner();

    // Loads the devices and, in watch mode, the ones that arrive; returns when every transfer
    // has ended (in watch mode also: after Ctrl-C, or once Count transfers completed).
    TLoadSummary Run(const std::vector<THidDevice*>& devices);
    // A serial asked for that names no device to load: a failed transfer, with its JSON line.
    // Before Run.
    void Unmatched(const TSerialTargets::TUnmatched& unmatched);
    // With --json, when there is no device to load: a line for each serial asked for in vain,
    // then the summary line, saying so.
    static void RecordNoDevice(const std::vector<TSerialTargets::TUnmatched>& unmatched = {});

private:
    struct TTransfer;

    void Begin(THidDevice* device);
    void BeginNextQueued();
    void Poll();
    void PollNow();
    void PollLater();
    void Finish(TTransfer& transfer);
    void LoadArrivedDevice(THidDevice* device);
    bool Listed(const THidDevice& device);
    void StopRemovedDevice(THidDevice* device);
    bool StillAttached(const THidDeviceInfo& info) const;
    bool Done() const;
    void Record(const THidDeviceInfo& info, const std::string& result, const std::string& reason,
                uint64_t sent, uint64_t length, double seconds);
    void RecordSummary();

    THidController& FController;
    const TStreamPlan FPlan;
    const TSettings FSettings;
    TProgressBoard FBoard;
    std::vector<std::unique_ptr<TTransfer>> FRunning;
    std::deque<THidDeviceInfo> FQueued; // sequential: devices still to load, looked up in turn
    TLoadSummary FSummary;
    bool FStopWatching = false;
    THidEventLoop& FLoop;
    std::optional<THidEventLoop::TTimer> FPollTimer; // while Run waits
    // Held weakly by what workers post, which may run after this is gone.
    std::shared_ptr<TTransferRunner*> FSelf;
};
