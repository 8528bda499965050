// The gapless trim that a libmpg123 decoder will apply, read from it once it
// has parsed the stream's first frame.
#pragma once

#include <cstdint>

struct mpg123_handle_struct;

namespace mp3wave::mpeg {

// libmpg123's gapless trim for the whole stream, in samples counted from the
// first audio frame (the tag frame not counted).
struct GaplessTrim {
    bool active = false;
    bool requested = false;   // gapless decoding was asked for
    std::int64_t frames = 0;  // frames the tag claims: frames past them are not trimmed
    std::int64_t begin = 0;   // the first sample kept
    std::int64_t end = 0;     // one past the last sample kept
};

// False when the trim is of a kind that the parallel decoder does not model
// (a tag with a frame count but no encoder delay and padding).
bool ReadGaplessTrim(mpg123_handle_struct* decoder, bool gapless, GaplessTrim* trim);

// The samples [begin, end) that the trim keeps of the frame at chain index
// `index`, which decoded to `decoded` samples a channel; empty where it keeps
// none. libmpg123 turns the trim into a frame and an offset within it once,
// from the first frame's `frameSamples`, and cuts by those: a frame resampled
// from another rate, longer or shorter, is kept whole before the last frame
// and cut to that offset in it.
struct SampleSpan {
    std::int64_t begin = 0;
    std::int64_t end = 0;
};
SampleSpan KeptSamples(const GaplessTrim& trim, int frameSamples, std::int64_t index, std::int64_t decoded);

}  // namespace mp3wave::mpeg
