// The decoder's test controls, in its test build only (mp3wave_decoder_testing):
// how many threads a stream is decoded on, and from what size on; a failing
// call into libmpg123; what parallel decoding did; another self-check.
#pragma once

#include <cstdint>

namespace mp3wave::mpeg {

// threads: the workers every later stream gets (0 or 1: decode on one thread);
// minBytes: the input a stream must reach before its decoding is spread. -1 for
// either puts back the decoder's own choice. Set it while no stream is open.
void SetParallelDecodingForTesting(int threads, std::int64_t minBytes);

// The decoder's two calls into libmpg123 that take resources: making a
// decoder and feeding it bytes.
enum class DecoderCall { New, Feed };
// After callsBefore more calls of that kind succeed, the next one fails, as
// under memory exhaustion; -1 makes none fail.
void SetDecoderFaultForTesting(DecoderCall call, std::int64_t callsBefore);
// Calls of that kind made in this process so far.
std::int64_t DecoderCallsForTesting(DecoderCall call);

// What the parallel decoders of this process did so far: stretches decoded by
// the workers, tails (one decoder for the rest of a stream) by where their
// first frame fed lies, and stretches that met a frame libmpg123 rejected and
// so led to the tail.
struct ParallelDecodingCounts {
    std::int64_t stretches = 0;
    std::int64_t tailsFromFirstFrame = 0;  // fed from the stream's first frame
    std::int64_t tailsOn512 = 0;           // from a later frame on a multiple of 512
    std::int64_t tailsOff512 = 0;          // from a frame off every multiple of 512
    std::int64_t takeOvers = 0;
};
ParallelDecodingCounts ParallelDecodingCountsForTesting();

// Has the parallel decoder's self-check run again before the next stream that
// would be decoded in parallel; with brokenRule, the self-check's decoder
// misses the frames libmpg123 rejects, so that the check fails and the process
// decodes on one thread.
void RerunParallelSelfCheckForTesting(bool brokenRule);

}  // namespace mp3wave::mpeg
