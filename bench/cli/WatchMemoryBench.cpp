// Memory per device served by one `orvane-cli load --watch`, on virtual devices that arrive,
// take a 40 KB stream and leave (--virtual-cycle-ms 0), as at a station all shift. The program's
// resident memory is read after a first batch of loads and again after many more; the counter
// bytes_per_device is the growth between them divided by the loads in between, which stays
// near 0 when what is kept of a device is released once its result is reported.

#include "BenchClip.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr uint32_t ClipSamples = 80000; // 40000 ADPCM bytes
constexpr int WarmUpLoads = 500;

// A canonical 8 kHz 16-bit mono WAV file of a tone.
std::string WriteClip() {
    static const std::string path = orvane::bench::WriteClipFile(
        "station.wav", ClipSamples, [](uint32_t k) { return std::sin(double(k) * 0.07) * 12000; });
    return path;
}

// Resident memory in KiB, 0 when it cannot be read.
long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

// Runs the watch until `loads` transfers have completed after the warm-up; the resident memory
// after the warm-up and at the end, in KiB. False when the program failed.
bool Watch(int devices, int loads, long& early, long& late) {
    int out[2];
    if (::pipe(out) != 0) {
        return false;
    }
    std::vector<std::string> args = {ORVANE_CLI_PATH,
                                     "load",
                                     WriteClip(),
                                     "--watch",
                                     "--json",
                                     "--virtual-devices",
                                     std::to_string(devices),
                                     "--virtual-cycle-ms",
                                     "0"};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return false;
    }
    std::FILE* lines = ::fdopen(out[0], "r");
    char* line = nullptr;
    size_t capacity = 0;
    int completed = 0;
    while (completed<WarmUpLoads + loads&& ::getline(&line, &capacity, lines)> 0) {
        if (std::strstr(line, "\"result\":\"completed\"") == nullptr) {
            break;
        }
        if (++completed == WarmUpLoads) {
            early = ResidentKiB(pid);
        }
    }
    late = ResidentKiB(pid);
    std::free(line);
    ::kill(pid, SIGINT);
    std::fclose(lines);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return completed == WarmUpLoads + loads && early > 0;
}

void BM_WatchMemoryPerDevice(benchmark::State& state) {
    const int devices = int(state.range(0));
    const int loads = int(state.range(1));
    long early = 0;
    long late = 0;
    for (auto _ : state) {
        if (!Watch(devices, loads, early, late)) {
            state.SkipWithError("orvane-cli load --watch failed");
            return;
        }
    }
    state.counters["rss_kib_after_warm_up"] = double(early);
    state.counters["rss_kib_at_end"] = double(late);
    state.counters["bytes_per_device"] = double(late - early) * 1024.0 / loads;
}

BENCHMARK(BM_WatchMemoryPerDevice)
    ->ArgNames({"at_once", "loads"})
    ->Args({1, 5000})
    ->Args({4, 20000})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
