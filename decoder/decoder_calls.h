// The calls that make and feed a libmpg123 decoder, and the parallel decoding
// a test has forced: what a test may change in the MPEG decoders. The shipped
// build defines the calls in decoder_calls.cpp; the test build in
// decoder_calls_testing.cpp, where a test can make the k-th call fail as
// memory exhaustion would (decoder_testing.h), and which counts what parallel
// decoding did.
#pragma once

#include <cstddef>
#include <cstdint>

struct mpg123_handle_struct;

namespace mp3wave::mpeg {

// mpg123_new with the default decoder; null when none could be made.
mpg123_handle_struct* NewDecoder();
// mpg123_feed; false when the decoder could not take the bytes.
bool FeedDecoder(mpg123_handle_struct* decoder, const void* bytes, std::size_t count);

// The workers every stream gets, and the input it must reach before its
// decoding is spread, where a test forced them; -1 for the decoder's own
// choice. Nothing is forced in the shipped decoder, where this compiles to
// constants.
struct ForcedParallelDecoding {
    int threads;
    std::int64_t minBytes;
};
// What the parallel decoders did, counted for the tests: a stretch cut, a
// tail started (with the chain index of its first frame fed), a stretch that
// met a rejected frame and led to the tail.
enum class ParallelEvent { Stretch, Tail, TakeOver };

#if defined(MP3WAVE_PLATFORM_TESTING)
ForcedParallelDecoding ForcedDecoding();
void CountParallelEvent(ParallelEvent event, std::int64_t firstIndex);
// The self-check's round (a test asks for another) and whether a test broke
// a rule for it.
int SelfCheckRound();
bool SelfCheckBreaksARule();
#else
[[gnu::always_inline]] inline ForcedParallelDecoding ForcedDecoding() { return {-1, -1}; }
[[gnu::always_inline]] inline void CountParallelEvent(ParallelEvent, std::int64_t) {}
[[gnu::always_inline]] inline int SelfCheckRound() { return 0; }
[[gnu::always_inline]] inline bool SelfCheckBreaksARule() { return false; }
#endif

}  // namespace mp3wave::mpeg
