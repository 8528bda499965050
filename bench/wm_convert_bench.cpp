// The media-runtime engine against mpg123 on the same files, in the same run:
// a 10-minute 44.1 kHz stereo file converted by ConvertMP3FileIntoWaveUsingWMA
// and by `mpg123 -q -w`, the median of the paired time ratios; the peak memory
// of each for a one-minute and a one-hour file (each run in a forked child,
// ru_maxrss); and the calls and bytes that pass through ConcatFileStream::Read
// against the file size.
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

#include "wmf/concat_file_stream.h"
#include "wmf/wm_convert.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Files {
    fs::path dir;
    std::string tagged10;    // 10 minutes with a LAME tag
    std::string untagged10;  // the same without a tag (its length takes a scan)
    std::string minute;      // 1 minute, no tag
    std::string hour;        // 60 minutes: six untagged 10-minute files in a row
};

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

const Files& TestFiles() {
    static Files files = [] {
        Files f;
        f.dir = fs::temp_directory_path() / ("mp3wave-wm-bench-" + std::to_string(getpid()));
        fs::create_directories(f.dir);
        auto at = [&](const char* name) { return (f.dir / name).string(); };
        f.tagged10 = at("ten.mp3");
        f.untagged10 = at("ten-untagged.mp3");
        f.minute = at("minute.mp3");
        f.hour = at("hour.mp3");
        const std::string synth = "sox -n -r 44100 -c 2 -b 16 -t wav - synth ";
        const std::string signal = " pinknoise sine 220-1760 gain -8 2>/dev/null";
        bool ok = Run(synth + "600" + signal + " | lame --quiet -b 128 - '" + f.tagged10 + "'") &&
                  Run(synth + "600" + signal + " | lame --quiet -t -b 128 - '" + f.untagged10 + "'") &&
                  Run(synth + "60" + signal + " | lame --quiet -t -b 128 - '" + f.minute + "'") &&
                  Run("cat '" + f.untagged10 + "' '" + f.untagged10 + "' '" + f.untagged10 + "' '" + f.untagged10 +
                      "' '" + f.untagged10 + "' '" + f.untagged10 + "' > '" + f.hour + "'");
        if (!ok) std::fprintf(stderr, "could not make the test files (sox, lame)\n");
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(TestFiles().dir, ignored);
        });
        return f;
    }();
    return files;
}

// Runs mpg123 on source; the wall time in seconds and its peak memory in KiB.
bool RunMpg123(const std::string& source, const std::string& output, double* seconds, long* peakKiB) {
    const char* argv[] = {"mpg123", "-q", "-w", output.c_str(), source.c_str(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "mpg123", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (peakKiB != nullptr) *peakKiB = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs the conversion in a forked child; its status and peak memory in KiB.
bool RunInChild(const std::string& source, const std::string& output, long* peakKiB) {
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const StatusCode status = mp3wave::ConvertMP3FileIntoWaveUsingWMA(source.c_str(), output.c_str());
        _exit(status == MP3WAVE_OK ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    *peakKiB = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A forked child that does nothing: what every child starts with.
long ChildBaselineKiB() {
    pid_t pid = fork();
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

// Paired runs, alternating which goes first; the time counted is the library's.
void TenMinutesAgainstMpg123(benchmark::State& state) {
    const Files& files = TestFiles();
    const std::string ours = (files.dir / "ours.wav").string(), theirs = (files.dir / "theirs.wav").string();
    std::vector<double> ratios, oursSeconds, theirsSeconds;
    int pair = 0;
    for (auto _ : state) {
        double mine = 0, peer = 0;
        auto runOurs = [&] {
            const auto start = std::chrono::steady_clock::now();
            const StatusCode status = mp3wave::ConvertMP3FileIntoWaveUsingWMA(files.tagged10.c_str(), ours.c_str());
            mine = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            return status == MP3WAVE_OK;
        };
        auto runTheirs = [&] { return RunMpg123(files.tagged10, theirs, &peer, nullptr); };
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
    state.counters["file_MB"] = static_cast<double>(fs::file_size(files.tagged10)) / 1e6;
}
BENCHMARK(TenMinutesAgainstMpg123)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

// Peak memory: the one-minute and the one-hour file, ours and mpg123's.
void PeakMemory(benchmark::State& state) {
    const Files& files = TestFiles();
    const std::string& source = state.range(0) == 60 ? files.hour : files.minute;
    const std::string ours = (files.dir / "peak-ours.wav").string(), theirs = (files.dir / "peak-theirs.wav").string();
    long oursKiB = 0, theirsKiB = 0;
    double seconds = 0;
    for (auto _ : state) {
        if (!RunInChild(source, ours, &oursKiB) || !RunMpg123(source, theirs, &seconds, &theirsKiB)) {
            state.SkipWithError("a conversion failed");
            return;
        }
    }
    std::error_code ignored;
    fs::remove(ours, ignored);
    fs::remove(theirs, ignored);
    state.counters["ours_peak_MiB"] = static_cast<double>(oursKiB) / 1024;
    state.counters["mpg123_peak_MiB"] = static_cast<double>(theirsKiB) / 1024;
    state.counters["child_baseline_MiB"] = static_cast<double>(ChildBaselineKiB()) / 1024;
}
BENCHMARK(PeakMemory)->Arg(1)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond);

// How the reader reads its source: calls and bytes through the file stream of
// both readers of a conversion (the conversion's and the information query's),
// against the file size. The untagged file's length takes a scan.
void ReadsThroughTheFileStream(benchmark::State& state) {
    const Files& files = TestFiles();
    const std::string& source = state.range(0) == 0 ? files.tagged10 : files.untagged10;
    const std::string out = (files.dir / "reads.wav").string();
    mp3wave::ConcatFileStream::ReadCounters counters{};
    for (auto _ : state) {
        mp3wave::ConcatFileStream::ResetReadStatistics();
        if (mp3wave::ConvertMP3FileIntoWaveUsingWMA(source.c_str(), out.c_str()) != MP3WAVE_OK) {
            state.SkipWithError("the conversion failed");
            return;
        }
        counters = mp3wave::ConcatFileStream::ReadStatistics();
    }
    const double size = static_cast<double>(fs::file_size(source));
    state.counters["read_calls"] = static_cast<double>(counters.calls);
    state.counters["bytes_per_file_size"] = static_cast<double>(counters.bytes) / size;
    state.counters["bytes_per_call"] = static_cast<double>(counters.bytes) / static_cast<double>(counters.calls);
    state.counters["file_MB"] = size / 1e6;
}
BENCHMARK(ReadsThroughTheFileStream)->ArgName("untagged")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
