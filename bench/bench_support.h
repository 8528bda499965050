// What the conversion benchmarks share: long test files made with sox and
// lame, runs of mpg123 and of a conversion in a child process with their peak
// memory, and the paired timing against mpg123.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mp3wave.h"

namespace bench_support {

// An engine's conversion: ConvertMP3FileIntoWave or its media-runtime twin.
// An exported converter.
using Convert = std::uint16_t (*)(const char* source, const char* output);

// A fresh folder under the system temporary folder, named after `name` and
// this process, removed with its content when the process exits.
std::filesystem::path MakeWorkDir(const std::string& name);

// `seconds` of 44.1 kHz stereo pink noise and a sweep, 128 kbit/s CBR, with or
// without a LAME tag frame. False when sox or lame failed.
bool EncodeMp3(const std::string& path, int seconds, bool lameTag, int kbps = 128);
// `copies` of `source` in a row, as one file.
bool Repeat(const std::string& source, int copies, const std::string& path);

double SecondsSince(std::chrono::steady_clock::time_point start);
double Median(std::vector<double> values);

// `mpg123 -q -w output source`: true when it succeeded; its wall time, and its
// peak memory in KiB unless peakKiB is null.
bool RunMpg123(const std::string& source, const std::string& output, double* seconds, long* peakKiB);
// The conversion in a forked child: true when it succeeded; its peak memory in KiB.
bool ConvertInChild(Convert convert, const std::string& source, const std::string& output, long* peakKiB);
// What a forked child of this process holds before it does anything, in KiB.
long ChildBaselineKiB();

// One pair a benchmark iteration: `convert` and mpg123 on `source`, each
// writing a new output in `dir` (the last pair's outputs are removed before
// the clocks start), alternating which goes first. The time
// counted is the library's; the counters give the median of the paired time
// ratios, of each side's seconds and of our page faults, and the file size.
void PairedAgainstMpg123(benchmark::State& state, Convert convert, const std::string& source,
                         const std::filesystem::path& dir);

// The peak memory of `convert` (in a forked child) and of mpg123 on `source`,
// into `ours` and `theirs`, with a child's baseline: the counters
// ours_peak_MiB, mpg123_peak_MiB and child_baseline_MiB. False, with the
// benchmark skipped, when a conversion failed.
bool PeakMemoryAgainstMpg123(benchmark::State& state, Convert convert, const std::string& source,
                             const std::string& ours, const std::string& theirs);

}  // namespace bench_support
