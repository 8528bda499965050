// Making and feeding libmpg123 decoders in the decoder's test build: each call
// counted, one of them failed on request; the parallel decoding a test forced
// and what it did.
#include "decoder_calls.h"

#include <mpg123.h>

#include <atomic>

#include "decoder_testing.h"

namespace mp3wave::mpeg {
namespace {

// Calls of each kind left before the one that fails; negative: none fails.
std::atomic<std::int64_t> newsBeforeFault{-1};
std::atomic<std::int64_t> feedsBeforeFault{-1};
// Every call is counted before the fault is tried, so a call that is made to fail counts too.
std::atomic<std::int64_t> newCalls{0};
std::atomic<std::int64_t> feedCalls{0};

// Nothing here sets these counters back, so what one stream did is the difference between a
// reading before it and one after.
std::atomic<std::int64_t> stretches{0};
std::atomic<std::int64_t> tailsFromFirstFrame{0};
std::atomic<std::int64_t> tailsOn512{0};
std::atomic<std::int64_t> tailsOff512{0};
std::atomic<std::int64_t> takeOvers{0};

std::atomic<int> selfCheckRound{0};
std::atomic<bool> selfCheckBroken{false};

std::atomic<int> forcedThreads{-1};
std::atomic<std::int64_t> forcedMinBytes{-1};

// The load keeps an unarmed counter (-1) from being decremented at all. fetch_sub returns the
// value before the decrement: armed with 2, calls see 2, 1 and 0, and the third one fails and
// leaves -1, which disarms the fault. Where two threads both load 0, only one of them gets 0 back
// from fetch_sub, so a single call fails.
bool FaultNow(std::atomic<std::int64_t>& before) {
    return before.load(std::memory_order_relaxed) >= 0 && before.fetch_sub(1, std::memory_order_relaxed) == 0;
}

}  // namespace

mpg123_handle* NewDecoder() {
    newCalls.fetch_add(1, std::memory_order_relaxed);
    // The fault returns before libmpg123 is called, so a failed call leaves no handle to delete.
    if (FaultNow(newsBeforeFault)) return nullptr;
    int error = MPG123_OK;
    return mpg123_new(nullptr, &error);
}

bool FeedDecoder(mpg123_handle* decoder, const void* bytes, std::size_t count) {
    feedCalls.fetch_add(1, std::memory_order_relaxed);
    if (FaultNow(feedsBeforeFault)) return false;
    return mpg123_feed(decoder, static_cast<const unsigned char*>(bytes), count) == MPG123_OK;
}

ForcedParallelDecoding ForcedDecoding() {
    return {forcedThreads.load(std::memory_order_relaxed), forcedMinBytes.load(std::memory_order_relaxed)};
}

int SelfCheckRound() { return selfCheckRound.load(std::memory_order_relaxed); }
bool SelfCheckBreaksARule() { return selfCheckBroken.load(std::memory_order_relaxed); }

// firstIndex matters for a Tail only. Index 0 is tested ahead of the remainder because 0 % 512 is
// 0 as well: 0 counts as from the first frame, 1024 as on 512, and 700 as off it.
void CountParallelEvent(ParallelEvent event, std::int64_t firstIndex) {
    std::atomic<std::int64_t>& counter = event == ParallelEvent::Stretch    ? stretches
                                         : event == ParallelEvent::TakeOver ? takeOvers
                                         : firstIndex == 0                  ? tailsFromFirstFrame
                                         : firstIndex % 512 == 0            ? tailsOn512
                                                                            : tailsOff512;
    counter.fetch_add(1, std::memory_order_relaxed);
}

void SetParallelDecodingForTesting(int threads, std::int64_t minBytes) {
    forcedThreads.store(threads, std::memory_order_relaxed);
    forcedMinBytes.store(minBytes, std::memory_order_relaxed);
}

// Replaces whatever count was still pending for that kind of call; the other kind keeps its own.
void SetDecoderFaultForTesting(DecoderCall call, std::int64_t callsBefore) {
    (call == DecoderCall::New ? newsBeforeFault : feedsBeforeFault).store(callsBefore, std::memory_order_relaxed);
}

std::int64_t DecoderCallsForTesting(DecoderCall call) {
    return (call == DecoderCall::New ? newCalls : feedCalls).load(std::memory_order_relaxed);
}

// The round is counted up rather than flagged, so that two requests with the same brokenRule still
// give different rounds.
void RerunParallelSelfCheckForTesting(bool brokenRule) {
    selfCheckBroken.store(brokenRule, std::memory_order_relaxed);
    selfCheckRound.fetch_add(1, std::memory_order_relaxed);
}

// Each counter is loaded by itself, so the values belong together only while no decoder is
// counting.
ParallelDecodingCounts ParallelDecodingCountsForTesting() {
    ParallelDecodingCounts counts;
    counts.stretches = stretches.load(std::memory_order_relaxed);
    counts.tailsFromFirstFrame = tailsFromFirstFrame.load(std::memory_order_relaxed);
    counts.tailsOn512 = tailsOn512.load(std::memory_order_relaxed);
    counts.tailsOff512 = tailsOff512.load(std::memory_order_relaxed);
    counts.takeOvers = takeOvers.load(std::memory_order_relaxed);
    return counts;
}

}  // namespace mp3wave::mpeg
