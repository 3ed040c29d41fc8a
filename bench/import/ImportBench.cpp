// The importer's figures beside sox doing the same job, in one run:
//  - 60 s of 44.1 kHz stereo as 16-bit WAV, FLAC and MP3 (made here by libsndfile from one
//    generated signal), converted to the 8 kHz mono source at the default level rule, against
//    `sox IN -b 16 OUT remix - rate -v 8000 gain -n -1 dither`. Rounds alternate which goes
//    first; times are wall (the importer in this process, sox as a process with its start-up)
//    and CPU. sox without an MP3 handler gets its input from `lame --decode`.
//  - the SNR of the importer's output against sox's, after the best gain and delay;
//  - the peak memory (max RSS of a process of its own, by GNU time) of converting a 60 s and a
//    1-hour source.
// With --cli PATH, `orvane-cli convert` is timed and measured too.
// Usage: orvane_import_bench [--rounds N] [--cli PATH]

#include "audio/AtomicOutput.h"
#include "import/SoundImport.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <numbers>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

double CpuSeconds(const rusage& usage) {
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

struct TRun {
    bool Ok = false;
    double Wall = 0; // seconds
    double Cpu = 0;  // seconds, all threads
    double MaxRssMiB = 0;
};

// Runs a program with its output and errors discarded; rusage from wait4 covers the processes
// it waited for too, as a shell does for a pipeline.
TRun Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    TRun run;
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage = {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.Wall = std::chrono::duration<double>(Clock::now() - start).count();
    run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.Cpu = CpuSeconds(usage);
    run.MaxRssMiB = double(usage.ru_maxrss) / 1024.0;
    return run;
}

TRun ImportHere(const std::string& source, const std::string& target) {
    rusage before = {};
    rusage after = {};
    getrusage(RUSAGE_SELF, &before);
    const Clock::time_point start = Clock::now();
    const TImportReport report = ImportSound(source, target, {});
    TRun run;
    run.Wall = std::chrono::duration<double>(Clock::now() - start).count();
    getrusage(RUSAGE_SELF, &after);
    run.Cpu = CpuSeconds(after) - CpuSeconds(before);
    run.Ok = report.Ok;
    if (!report.Ok)
        std::fprintf(stderr, "import failed: %s\n", report.Error.c_str());
    return run;
}

// A file of `bytes` zero bytes written as the importer writes its result: to a temporary file,
// flushed to disk and renamed. The part of a conversion that sox, which does not sync, skips.
TRun WriteAtomically(const std::string& target, std::size_t bytes) {
    const std::vector<unsigned char> zeros(bytes);
    TRun run;
    const Clock::time_point start = Clock::now();
    TAtomicOutput output(target);
    std::FILE* file = nullptr;
    run.Ok =
        output.Open(file) && std::fwrite(zeros.data(), 1, bytes, file) == bytes && output.Commit();
    run.Wall = std::chrono::duration<double>(Clock::now() - start).count();
    return run;
}

// Speech-like: gliding tones under a syllable envelope with a little noise, the two channels
// different.
bool WriteSource(const std::string& path, int format, int rate, int channels, int seconds) {
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
    std::vector<float> frames(std::size_t(channels) * std::size_t(rate));
    bool ok = true;
    for (int second = 0; ok && second < seconds; ++second) {
        for (int i = 0; i < rate; ++i) {
            const double t = second + double(i) / rate;
            const double envelope = 0.5 * (1.0 + std::sin(2.0 * std::numbers::pi * 3.0 * t));
            const double voice =
                std::sin(2.0 * std::numbers::pi * (150.0 + 50.0 * std::sin(t)) * t) +
                0.3 * std::sin(2.0 * std::numbers::pi * 2500.0 * t);
            for (int c = 0; c < channels; ++c)
                frames[std::size_t(channels * i + c)] =
                    float((0.5 - 0.1 * c) * envelope * voice) + noise(rng);
        }
        ok = sf_writef_float(file, frames.data(), rate) == rate;
    }
    sf_close(file);
    return ok;
}

std::vector<double> ReadMono(const std::string& path) {
    SF_INFO info = {};
    std::vector<double> samples;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file || info.channels != 1) {
        if (file)
            sf_close(file);
        return samples;
    }
    samples.resize(std::size_t(info.frames));
    samples.resize(std::size_t(sf_read_double(file, samples.data(), info.frames)));
    sf_close(file);
    return samples;
}

// The SNR of `ours` against `theirs` after the gain and the delay (within +-300 samples) that
// make the two closest.
double SnrAgainst(const std::vector<double>& ours, const std::vector<double>& theirs) {
    double best = -HUGE_VAL;
    for (int lag = -300; lag <= 300; ++lag) {
        double cross = 0, own = 0, other = 0;
        for (std::size_t i = 300; i + 300 < ours.size(); ++i) {
            const std::ptrdiff_t j = std::ptrdiff_t(i) + lag;
            if (j < 0 || std::size_t(j) >= theirs.size())
                continue;
            cross += ours[i] * theirs[std::size_t(j)];
            own += ours[i] * ours[i];
            other += theirs[std::size_t(j)] * theirs[std::size_t(j)];
        }
        if (other == 0)
            continue;
        // With the best gain g = cross/other, the error energy is own - cross^2/other.
        const double error = own - cross * cross / other;
        best = std::max(best, 10.0 * std::log10(own / std::max(error, 1e-30)));
    }
    return best;
}

struct TFigures {
    std::vector<double> Wall;
    std::vector<double> Cpu;
    void Add(const TRun& run) {
        Wall.push_back(run.Wall * 1000);
        Cpu.push_back(run.Cpu * 1000);
    }
    static double Min(std::vector<double> v) { return *std::min_element(v.begin(), v.end()); }
    static double Median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

} // namespace

int main(int argc, char** argv) {
    // A process of its own for the memory figures: one conversion, nothing else held.
    if (argc == 4 && std::strcmp(argv[1], "--convert") == 0)
        return ImportSound(argv[2], argv[3], {}).Ok ? 0 : 1;

    int rounds = 7;
    std::string cli;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--cli") == 0)
            cli = argv[i + 1];
    }
    std::string folder = std::filesystem::temp_directory_path() / "orvane-import-bench-XXXXXX";
    if (!mkdtemp(folder.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    const bool soxReadsMp3 = Spawn({"sh", "-c", "sox -h | grep -q 'FORMATS:.* mp3'"}).Ok;

    struct TSource {
        const char* Name;
        const char* File;
        int Format;
    };
    const TSource sources[] = {
        {"WAV 16-bit", "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"FLAC 16-bit", "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"MP3", "in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    };
    std::printf("60 s of 44.1 kHz stereo to 8 kHz mono, level peak; %d rounds, pairs in one run.\n"
                "Times in ms, minimum / median; ratio of the minima; CPU of all threads. 'synced'\n"
                "is the importer's way of writing a result of that size (temporary file, fsync,\n"
                "rename) alone, part of its time and none of sox's.\n\n",
                rounds);
    std::printf("%-12s %-15s %-13s %-15s %-9s %-13s %-13s %-11s%s\n", "source", "importer",
                "synced", "sox", "imp/sox", "importer CPU", "sox CPU", "SNR vs sox",
                cli.empty() ? "" : "  orvane-cli");
    for (const TSource& s : sources) {
        const std::string in = folder + "/" + s.File;
        if (!WriteSource(in, s.Format, 44100, 2, 60))
            continue;
        const std::string ours = folder + "/ours.wav";
        const std::string theirs = folder + "/sox.wav";
        const std::string soxTail =
            " -b 16 " + Quoted(theirs) + " remix - rate -v 8000 gain -n -1 dither";
        const bool piped = s.Format == (SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III) && !soxReadsMp3;
        const std::string soxCommand =
            piped ? "lame --quiet --decode -t " + Quoted(in) +
                        " - | sox -t raw -r 44100 -c 2 -e signed -b 16 -" + soxTail
                  : "sox " + Quoted(in) + soxTail;
        TFigures importer, sox, orvaneCli, synced;
        bool ok = true;
        for (int round = 0; ok && round < rounds; ++round) {
            TRun mine, other;
            if (round % 2 == 0) {
                mine = ImportHere(in, ours);
                other = Spawn({"sh", "-c", "exec " + soxCommand});
            } else {
                other = Spawn({"sh", "-c", "exec " + soxCommand});
                mine = ImportHere(in, ours);
            }
            const TRun write = WriteAtomically(folder + "/synced.wav", 44 + 2 * 8000 * 60);
            ok = mine.Ok && other.Ok && write.Ok;
            importer.Add(mine);
            sox.Add(other);
            synced.Add(write);
            if (!cli.empty()) {
                const TRun viaCli = Spawn({cli, "convert", in, "-o", folder + "/cli.wav"});
                ok = ok && viaCli.Ok;
                orvaneCli.Add(viaCli);
            }
        }
        if (!ok) {
            std::printf("%-12s failed (is sox%s installed?)\n", s.Name, piped ? " or lame" : "");
            continue;
        }
        const double snr = SnrAgainst(ReadMono(ours), ReadMono(theirs));
        char cliText[64] = "";
        if (!cli.empty())
            std::snprintf(cliText, sizeof cliText, "  %.0f / %.0f", TFigures::Min(orvaneCli.Wall),
                          TFigures::Median(orvaneCli.Wall));
        std::printf(
            "%-12s %6.0f / %-6.0f %4.0f / %-6.0f %6.0f / %-6.0f %-9.2f %6.0f / %-4.0f "
            "%6.0f / %-4.0f %5.1f dB%s%s\n",
            s.Name, TFigures::Min(importer.Wall), TFigures::Median(importer.Wall),
            TFigures::Min(synced.Wall), TFigures::Median(synced.Wall), TFigures::Min(sox.Wall),
            TFigures::Median(sox.Wall), TFigures::Min(importer.Wall) / TFigures::Min(sox.Wall),
            TFigures::Min(importer.Cpu), TFigures::Median(importer.Cpu), TFigures::Min(sox.Cpu),
            TFigures::Median(sox.Cpu), snr, cliText, piped ? "  (sox fed by lame --decode)" : "");
        std::fflush(stdout);
    }

    // Memory: a conversion in a process of its own, measured by GNU time: a process started
    // from this one would count this one's pages too.
    std::printf("\nPeak memory (max RSS by /usr/bin/time) of one conversion, 16 kHz mono "
                "16-bit WAV source:\n");
    const std::string rssFile = folder + "/rss";
    auto measured = [&rssFile](std::vector<std::string> command, double& seconds) {
        command.insert(command.begin(), {"/usr/bin/time", "-f", "%M %e", "-o", rssFile});
        const bool ok = Spawn(command).Ok;
        double kib = 0;
        seconds = 0;
        if (std::FILE* file = std::fopen(rssFile.c_str(), "r")) {
            if (std::fscanf(file, "%lf %lf", &kib, &seconds) != 2)
                kib = 0;
            std::fclose(file);
        }
        return ok && kib > 0 ? kib / 1024.0 : NAN;
    };
    for (const int seconds : {60, 3600}) {
        const std::string in = folder + "/long.wav";
        if (!WriteSource(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, seconds))
            break;
        double mineSeconds = 0, soxSeconds = 0, cliSeconds = 0;
        const double mine = measured({self, "--convert", in, folder + "/long_8k.wav"}, mineSeconds);
        const double other = measured({"sox", in, "-b", "16", folder + "/long_sox.wav", "remix",
                                       "-", "rate", "-v", "8000", "gain", "-n", "-1", "dither"},
                                      soxSeconds);
        std::printf("  %4d s: importer %6.1f MiB (%.1f s)   sox %6.1f MiB (%.1f s)", seconds, mine,
                    mineSeconds, other, soxSeconds);
        if (!cli.empty()) {
            const double viaCli =
                measured({cli, "convert", in, "-o", folder + "/long_cli.wav"}, cliSeconds);
            std::printf("   orvane-cli %6.1f MiB (%.1f s)", viaCli, cliSeconds);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
