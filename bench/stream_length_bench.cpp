// The exact length of an hour-long VBR stream (MPEG-1 Layer III, 44.1 kHz,
// the bit rate changing from frame to frame) from its frame headers, read
// from memory: frames and bytes measured per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mp3/stream_length.h"
#include "mpeg/frame_header.h"

namespace {

constexpr std::uint64_t kFrames = 3600ull * 44100 / 1152 + 1;

// Frames of FF FB x0 64 and zeros, their bit-rate index going round 1..14.
std::vector<std::uint8_t> MakeStream() {
    std::vector<std::uint8_t> bytes;
    for (std::uint64_t f = 0; f < kFrames; ++f) {
        const std::uint8_t header[4] = {0xFF, 0xFB, static_cast<std::uint8_t>((1 + f % 14) << 4), 0x64};
        const std::size_t at = bytes.size();
        bytes.resize(at + mp3wave::mpeg::FrameLength(header), 0);
        std::memcpy(&bytes[at], header, 4);
    }
    return bytes;
}

void MeasureStreamBench(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = MakeStream();
    const mp3wave::StreamReader read = [&bytes](std::uint64_t offset, std::uint8_t* into, std::size_t count) {
        const std::size_t n = offset >= bytes.size() ? 0 : std::min<std::size_t>(count, bytes.size() - offset);
        std::memcpy(into, bytes.data() + offset, n);
        return n;
    };
    for (auto _ : state) {
        const mp3wave::StreamLength length = mp3wave::MeasureStream(bytes.size(), read);
        if (length.frames != kFrames || !length.variableBitRate) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFrames));
}

BENCHMARK(MeasureStreamBench)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
