// The codec-manager engine against mpg123 on the same file, in the same run: a
// 10-minute 44.1 kHz stereo file converted by ConvertMP3FileIntoWave and by
// `mpg123 -q -w`, several paired runs, the median of the paired time ratios;
// and the peak memory of each for a one-minute and a one-hour file (each run in
// a child process, ru_maxrss).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "mp3wave.h"

namespace {

namespace fs = std::filesystem;
using namespace bench_support;

struct Files {
    fs::path dir;
    std::string ten;     // 10 minutes, with a LAME tag
    std::string ten320;  // the same at 320 kbit/s
    std::string minute;  // 1 minute
    std::string hour;    // 60 minutes: six 10-minute streams in a row
};

const Files& TestFiles() {
    static Files files = [] {
        Files f;
        f.dir = MakeWorkDir("acm");
        f.ten = (f.dir / "ten.mp3").string();
        f.minute = (f.dir / "minute.mp3").string();
        f.hour = (f.dir / "hour.mp3").string();
        f.ten320 = (f.dir / "ten320.mp3").string();
        const std::string untagged = (f.dir / "ten-untagged.mp3").string();
        const bool ok = EncodeMp3(f.ten, 600, true) && EncodeMp3(f.ten320, 600, true, 320) &&
                        EncodeMp3(f.minute, 60, true) && EncodeMp3(untagged, 600, false) && Repeat(untagged, 6, f.hour);
        if (!ok) std::fprintf(stderr, "could not make the test files (sox, lame)\n");
        return f;
    }();
    return files;
}

void TenMinutesAgainstMpg123(benchmark::State& state) {
    const Files& files = TestFiles();
    PairedAgainstMpg123(state, ::ConvertMP3FileIntoWave, files.ten, files.dir);
}
BENCHMARK(TenMinutesAgainstMpg123)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

// The 10-minute file at 320 kbit/s, where the pipeline's 64 KiB blocks hold
// fewer frames than a stretch.
void TenMinutes320AgainstMpg123(benchmark::State& state) {
    const Files& files = TestFiles();
    PairedAgainstMpg123(state, ::ConvertMP3FileIntoWave, files.ten320, files.dir);
}
BENCHMARK(TenMinutes320AgainstMpg123)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

// The hour-long file, paired with mpg123 in the same way (fewer pairs).
void HourAgainstMpg123(benchmark::State& state) {
    const Files& files = TestFiles();
    PairedAgainstMpg123(state, ::ConvertMP3FileIntoWave, files.hour, files.dir);
}
BENCHMARK(HourAgainstMpg123)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Peak memory for one minute (arg 1) and one hour (arg 60), ours and mpg123's.
void PeakMemory(benchmark::State& state) {
    const Files& files = TestFiles();
    const std::string& source = state.range(0) == 60 ? files.hour : files.minute;
    const std::string ours = (files.dir / "peak-ours.wav").string();
    const std::string theirs = (files.dir / "peak-theirs.wav").string();
    if (!PeakMemoryAgainstMpg123(state, ::ConvertMP3FileIntoWave, source, ours, theirs)) return;
    state.counters["output_MB"] = static_cast<double>(fs::file_size(ours)) / 1e6;
}
BENCHMARK(PeakMemory)->Arg(1)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
