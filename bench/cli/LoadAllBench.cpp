// The whole `orvane-cli load --all` of the largest clip on 1, 2, 4 and 8 virtual devices whose
// writes take 1000 us, as on a full-speed endpoint. Parallel transfers should take about as
// long as one; the counters give each run's time against one device's (measured first, in the
// same run) and the program's CPU time per report sent, the virtual devices' included.

#include "BenchClip.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr uint32_t LargestClipSamples = 1048568; // 524284 bytes of ADPCM, 8192 reports
constexpr int ReportsPerDevice = 8192;
constexpr int RealDelayUs = 1000; // one report per millisecond on a full-speed endpoint

// A canonical 8 kHz 16-bit mono WAV file of a varied tone.
std::string WriteClip() {
    static const std::string path =
        orvane::bench::WriteClipFile("clip.wav", LargestClipSamples, [](uint32_t k) {
            return std::sin(double(k) * (0.05 + double(k % 8000) * 1e-5)) * 12000;
        });
    return path;
}

// Runs the program to its end; its CPU time (user and system) in seconds, or negative.
double RunCli(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string program = ORVANE_CLI_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    rusage usage = {};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double OneDeviceSeconds = 0;

void BM_LoadAll(benchmark::State& state) {
    const int devices = int(state.range(0));
    const int delayUs = int(state.range(1));
    const std::vector<std::string> args = {"load",
                                           WriteClip(),
                                           "--all",
                                           "--virtual-devices",
                                           std::to_string(devices),
                                           "--virtual-write-delay-us",
                                           std::to_string(delayUs)};
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        const double used = RunCli(args);
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        if (used < 0) {
            state.SkipWithError("orvane-cli load --all failed");
            return;
        }
        state.SetIterationTime(took);
        cpu += used;
        wall += took;
    }
    const double perRun = wall / double(state.iterations());
    state.counters["cpu_us_per_report"] =
        cpu * 1e6 / (double(state.iterations()) * devices * ReportsPerDevice);
    state.counters["devices"] = devices;
    if (delayUs != RealDelayUs) {
        return; // only the program's own CPU time is of interest
    }
    if (devices == 1) {
        OneDeviceSeconds = perRun;
    }
    state.counters["x_one_device"] = OneDeviceSeconds > 0 ? perRun / OneDeviceSeconds : 0;
}

// The last run's writes take no time: what the program itself spends per report, without the
// virtual devices' sleeping and waking.
BENCHMARK(BM_LoadAll)
    ->ArgNames({"devices", "delay_us"})
    ->Args({1, RealDelayUs})
    ->Args({2, RealDelayUs})
    ->Args({4, RealDelayUs})
    ->Args({8, RealDelayUs})
    ->Args({8, 0})
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(3);

} // namespace

BENCHMARK_MAIN();
