// Test hook of the platform's MPEG audio decoders (the codec driver and the
// reader): how many threads a stream is decoded on, and from what size on.
#pragma once

#include <cstdint>

namespace winapi {

// threads: the workers every later stream gets (0 or 1: decode on one thread);
// minBytes: the input a stream must reach before its decoding is spread. -1 for
// either puts back the platform's own choice. Set it while no stream is open.
void SetParallelDecodingForTesting(int threads, std::int64_t minBytes);

}  // namespace winapi
