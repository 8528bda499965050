// The media-runtime engine against mpg123 on the same files, in the same run:
// a 10-minute 44.1 kHz stereo file converted by ConvertMP3FileIntoWaveUsingWMA
// and by `mpg123 -q -w`, the median of the paired time ratios; the peak memory
// of each for a one-minute and a one-hour file (each run in a forked child,
// ru_maxrss); and the calls and bytes that pass through ConcatFileStream::Read
// against the file size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "mp3wave.h"
#include "winapi/wm_testing.h"

namespace {

namespace fs = std::filesystem;
using namespace bench_support;

struct Files {
    fs::path dir;
    std::string tagged10;    // 10 minutes with a LAME tag
    std::string tagged320;   // the same at 320 kbit/s
    std::string untagged10;  // the same without a tag (its length takes a scan)
    std::string minute;      // 1 minute, no tag
    std::string hour;        // 60 minutes: six untagged 10-minute files in a row
};

const Files& TestFiles() {
    static Files files = [] {
        Files f;
        f.dir = MakeWorkDir("wm");
        auto at = [&](const char* name) { return (f.dir / name).string(); };
        f.tagged10 = at("ten.mp3");
        f.untagged10 = at("ten-untagged.mp3");
        f.minute = at("minute.mp3");
        f.hour = at("hour.mp3");
        f.tagged320 = at("ten320.mp3");
        const bool ok = EncodeMp3(f.tagged10, 600, true) && EncodeMp3(f.tagged320, 600, true, 320) &&
                        EncodeMp3(f.untagged10, 600, false) && EncodeMp3(f.minute, 60, false) &&
                        Repeat(f.untagged10, 6, f.hour);
        if (!ok) std::fprintf(stderr, "could not make the test files (sox, lame)\n");
        return f;
    }();
    return files;
}

void TenMinutesAgainstMpg123(benchmark::State& state) {
    const Files& files = TestFiles();
    PairedAgainstMpg123(state, ::ConvertMP3FileIntoWaveUsingWMA, files.tagged10, files.dir);
}
BENCHMARK(TenMinutesAgainstMpg123)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

// The 10-minute file at 320 kbit/s.
void TenMinutes320AgainstMpg123(benchmark::State& state) {
    const Files& files = TestFiles();
    PairedAgainstMpg123(state, ::ConvertMP3FileIntoWaveUsingWMA, files.tagged320, files.dir);
}
BENCHMARK(TenMinutes320AgainstMpg123)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

// The hour-long file, paired with mpg123 in the same way (fewer pairs).
void HourAgainstMpg123(benchmark::State& state) {
    const Files& files = TestFiles();
    PairedAgainstMpg123(state, ::ConvertMP3FileIntoWaveUsingWMA, files.hour, files.dir);
}
BENCHMARK(HourAgainstMpg123)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Peak memory: the one-minute and the one-hour file, ours and mpg123's.
void PeakMemory(benchmark::State& state) {
    const Files& files = TestFiles();
    const std::string& source = state.range(0) == 60 ? files.hour : files.minute;
    const std::string ours = (files.dir / "peak-ours.wav").string(), theirs = (files.dir / "peak-theirs.wav").string();
    PeakMemoryAgainstMpg123(state, ::ConvertMP3FileIntoWaveUsingWMA, source, ours, theirs);
    std::error_code ignored;
    fs::remove(ours, ignored);
    fs::remove(theirs, ignored);
}
BENCHMARK(PeakMemory)->Arg(1)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond);

// How the reader reads its source: calls and bytes through the file stream of
// both readers of a conversion (the conversion's and the information query's),
// against the file size. The untagged file's length takes a scan.
void ReadsThroughTheFileStream(benchmark::State& state) {
    const Files& files = TestFiles();
    const std::string& source = state.range(0) == 0 ? files.tagged10 : files.untagged10;
    const std::string out = (files.dir / "reads.wav").string();
    winapi::SourceReadCounters counters{};
    for (auto _ : state) {
        winapi::ResetSourceReadStatistics();
        if (::ConvertMP3FileIntoWaveUsingWMA(source.c_str(), out.c_str()) != MP3WAVE_OK) {
            state.SkipWithError("the conversion failed");
            return;
        }
        counters = winapi::SourceReadStatistics();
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
