// The codec-manager engine against mpg123 on the same file, in the same run: a
// 10-minute 44.1 kHz stereo file converted by ConvertMP3FileIntoWave and by
// `mpg123 -q -w`, several paired runs, the median of the paired time ratios;
// and the peak memory of each for a one-minute and a one-hour file (each run in
// a child process, ru_maxrss).
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "acm/pipeline.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Files {
    fs::path dir;
    std::string ten;     // 10 minutes, with a LAME tag
    std::string minute;  // 1 minute
    std::string hour;    // 60 minutes: six 10-minute streams in a row
};

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

const Files& TestFiles() {
    static Files files = [] {
        Files f;
        f.dir = fs::temp_directory_path() / ("mp3wave-acm-bench-" + std::to_string(getpid()));
        fs::create_directories(f.dir);
        f.ten = (f.dir / "ten.mp3").string();
        f.minute = (f.dir / "minute.mp3").string();
        f.hour = (f.dir / "hour.mp3").string();
        const std::string synth = "sox -n -r 44100 -c 2 -b 16 -t wav - synth ";
        const std::string signal = " pinknoise sine 220-1760 gain -8 2>/dev/null";
        const std::string untagged = (f.dir / "ten-untagged.mp3").string();
        const bool ok = Shell(synth + "600" + signal + " | lame --quiet -b 128 - '" + f.ten + "'") &&
                        Shell(synth + "60" + signal + " | lame --quiet -b 128 - '" + f.minute + "'") &&
                        Shell(synth + "600" + signal + " | lame --quiet -t -b 128 - '" + untagged + "'") &&
                        Shell("for i in 1 2 3 4 5 6; do cat '" + untagged + "'; done > '" + f.hour + "'");
        if (!ok) std::fprintf(stderr, "could not make the test files (sox, lame)\n");
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(TestFiles().dir, ignored);
        });
        return f;
    }();
    return files;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// mpg123 on source: true when it succeeded; its wall time and peak memory (KiB).
bool RunMpg123(const std::string& source, const std::string& output, double* seconds, long* peakKiB) {
    const char* argv[] = {"mpg123", "-q", "-w", output.c_str(), source.c_str(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "mpg123", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    *seconds = Seconds(start);
    *peakKiB = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The conversion in a forked child: true when it succeeded; its peak memory (KiB).
bool ConvertInChild(const std::string& source, const std::string& output, long* peakKiB) {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) _exit(mp3wave::ConvertMP3FileIntoWave(source.c_str(), output.c_str()) == MP3WAVE_OK ? 0 : 1);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    *peakKiB = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What a forked child of this process holds before it does anything.
long ChildBaselineKiB() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Paired runs, each overwriting its output, alternating which goes first; the
// time counted is the library's.
void TenMinutesAgainstMpg123(benchmark::State& state) {
    const Files& files = TestFiles();
    const std::string ours = (files.dir / "ours.wav").string();
    const std::string theirs = (files.dir / "theirs.wav").string();
    std::vector<double> ratios, oursSeconds, theirsSeconds;
    int pair = 0;
    for (auto _ : state) {
        double mine = 0, peer = 0;
        long ignored = 0;
        auto runOurs = [&] {
            const auto start = std::chrono::steady_clock::now();
            const bool ok = mp3wave::ConvertMP3FileIntoWave(files.ten.c_str(), ours.c_str()) == MP3WAVE_OK;
            mine = Seconds(start);
            return ok;
        };
        auto runTheirs = [&] { return RunMpg123(files.ten, theirs, &peer, &ignored); };
        const bool ok = (pair++ % 2 == 0) ? (runOurs() && runTheirs()) : (runTheirs() && runOurs());
        if (!ok) {
            state.SkipWithError("a conversion failed");
            return;
        }
        state.SetIterationTime(mine);
        ratios.push_back(mine / peer);
        oursSeconds.push_back(mine);
        theirsSeconds.push_back(peer);
    }
    state.counters["ratio_median"] = Median(ratios);
    state.counters["ours_s_median"] = Median(oursSeconds);
    state.counters["mpg123_s_median"] = Median(theirsSeconds);
    state.counters["file_MB"] = static_cast<double>(fs::file_size(files.ten)) / 1e6;
}
BENCHMARK(TenMinutesAgainstMpg123)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

// Peak memory for one minute (arg 1) and one hour (arg 60), ours and mpg123's.
void PeakMemory(benchmark::State& state) {
    const Files& files = TestFiles();
    const std::string& source = state.range(0) == 60 ? files.hour : files.minute;
    const std::string ours = (files.dir / "peak-ours.wav").string();
    const std::string theirs = (files.dir / "peak-theirs.wav").string();
    long oursKiB = 0, theirsKiB = 0;
    double ignored = 0;
    for (auto _ : state) {
        if (!ConvertInChild(source, ours, &oursKiB) || !RunMpg123(source, theirs, &ignored, &theirsKiB)) {
            state.SkipWithError("a conversion failed");
            return;
        }
    }
    state.counters["ours_peak_MiB"] = oursKiB / 1024.0;
    state.counters["child_baseline_MiB"] = ChildBaselineKiB() / 1024.0;
    state.counters["mpg123_peak_MiB"] = theirsKiB / 1024.0;
    state.counters["output_MB"] = static_cast<double>(fs::file_size(ours)) / 1e6;
}
BENCHMARK(PeakMemory)->Arg(1)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
