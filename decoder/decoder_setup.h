// Every libmpg123 decoder of the platform is made here, so that the codec
// driver, its rate probe, the parallel decoder's stretches and tail and the
// reader decode with the same settings: quiet, damaged stretches of any length
// skipped (no resync limit), 16-bit signed output, gapless handling set
// explicitly one way or the other, and one synthesis for every CPU.
#pragma once

struct mpg123_handle_struct;

namespace mp3wave::mpeg {

struct DecoderOptions {
    // libmpg123's own gapless trim. Off where the caller trims itself (the
    // parallel decoder) or must see every frame (the rate probe).
    bool gapless = true;
    // The output format; rate 0 admits every MPEG rate, in mono and stereo,
    // for a caller that learns the format from the stream.
    long rate = 0;
    int channels = 0;
    // Every frame resampled and mixed to rate and channels (see HoldToFormat).
    bool forceFormat = false;
    // Opened for mpg123_feed; false for a caller that opens it on a reader.
    bool openFeed = true;
    // Made through NewDecoder, which the tests count and fail; false for the
    // parallel decoder's self-check and shadow, which a test must not reach.
    bool platformCall = true;
};

// The synthesis every decoder is made with. Left to itself libmpg123 picks
// the fastest the CPU has, and its AVX, SSE and generic ones round differently
// (by 1 in a few hundred samples), so the output would depend on the machine.
// "x86-64" (the SSE synthesis of x86-64 builds) where offered, else "SSE" (that
// of x86 builds, the same bytes where built for SSE2 arithmetic, as the Windows
// build is), else null: libmpg123's default, on other architectures. Chosen
// once per process from what libmpg123 supports on this CPU. The bytes are a
// contract (docs/compatibility.md).
const char* SynthesisDecoder();

// A decoder set up as `options` say; null where one could not be made or set
// up (`outOfMemory`, where given, then tells whether none could be made).
mpg123_handle_struct* MakeDecoder(const DecoderOptions& options, bool* outOfMemory = nullptr);

// From here on every frame comes out at rate and channels: frames of another
// rate are resampled, those of other channels mixed or doubled.
bool HoldToFormat(mpg123_handle_struct* decoder, long rate, int channels);

}  // namespace mp3wave::mpeg
