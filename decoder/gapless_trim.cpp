// The gapless trim a libmpg123 decoder applies: from the first sample kept,
// encoder delay plus the decoder's own delay of 529 samples, to the end of the
// frames the tag claims less the encoder padding.
#include "gapless_trim.h"

#include <mpg123.h>

#include <algorithm>

#include "frame_chain.h"

namespace mp3wave::mpeg {

bool ReadGaplessTrim(mpg123_handle* decoder, bool gapless, GaplessTrim* trim) {
    *trim = GaplessTrim{};
    if (!gapless) return true;
    long delay = -1, padding = -1;
    double unused = 0;
    mpg123_getstate(decoder, MPG123_ENC_DELAY, &delay, &unused);
    mpg123_getstate(decoder, MPG123_ENC_PADDING, &padding, &unused);
    trim->requested = true;
    // No LAME tag: nothing to trim (a length libmpg123 estimates is no tag).
    if (delay < 0 && padding < 0) return true;
    const off_t frames = mpg123_framelength(decoder);
    mpg123_frameinfo info{};
    if (frames <= 0 || delay < 0 || padding < 0 || mpg123_info(decoder, &info) != MPG123_OK) return false;
    const std::int64_t samples = SamplesPerFrame(info.layer, info.version != MPG123_1_0);
    trim->active = true;
    trim->frames = frames;
    trim->begin = delay + 529;
    trim->end = frames * samples - padding + 529;
    return true;
}

SampleSpan KeptSamples(const GaplessTrim& trim, int frameSamples, std::int64_t index, std::int64_t decoded) {
    SampleSpan kept{0, decoded};
    if (trim.active && index < trim.frames) {
        const std::int64_t samples = frameSamples;
        const auto floorDiv = [](std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); };
        const std::int64_t firstFrame = floorDiv(trim.begin, samples);
        const std::int64_t lastFrame = floorDiv(trim.end, samples);
        if (index > lastFrame)
            kept.end = 0;
        else if (index == lastFrame)
            kept.end = std::min<std::int64_t>(kept.end, trim.end - lastFrame * samples);
        if (index < firstFrame)
            kept.begin = kept.end;
        else if (index == firstFrame)
            kept.begin = trim.begin - firstFrame * samples;
    }
    if (kept.end < kept.begin) kept.end = kept.begin;
    return kept;
}

}  // namespace mp3wave::mpeg
