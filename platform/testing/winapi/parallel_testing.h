// Test hooks of the platform's MPEG audio decoders (the codec driver and the
// reader): how many threads a stream is decoded on, and from what size on; a
// failing call into libmpg123.
#pragma once

#include <cstdint>

namespace winapi {

// threads: the workers every later stream gets (0 or 1: decode on one thread);
// minBytes: the input a stream must reach before its decoding is spread. -1 for
// either puts back the platform's own choice. Set it while no stream is open.
void SetParallelDecodingForTesting(int threads, std::int64_t minBytes);

// The platform's two calls into libmpg123 that take resources: making a
// decoder and feeding it bytes.
enum class DecoderCall { New, Feed };
// After callsBefore more calls of that kind succeed, the next one fails, as
// under memory exhaustion; -1 makes none fail.
void SetDecoderFaultForTesting(DecoderCall call, std::int64_t callsBefore);
// Calls of that kind made in this process so far.
std::int64_t DecoderCallsForTesting(DecoderCall call);

}  // namespace winapi
