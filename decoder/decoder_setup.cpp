/*
 * Creates libmpg123 handles and brings them to one common configuration before any input reaches
 * them. MakeDecoder takes a handle, picks the synthesis, sets the flags and admits the output
 * formats, then optionally forces one format and opens the feed. A step that fails ends the setup
 * and deletes the handle, so a caller never receives a half configured one. HoldToFormat also
 * serves a decoder that was made without a fixed format.
 */
#include "decoder_setup.h"

#include <mpg123.h>

#include <cstring>
#include <initializer_list>

#include "decoder_calls.h"
#include "frame_chain.h"

namespace mp3wave::mpeg {

namespace {

// The format table is emptied first, since libmpg123 adds formats to those already admitted. A
// positive rate then leaves exactly one format.
bool Admit(mpg123_handle* h, long rate, int channels) {
    if (mpg123_format_none(h) != MPG123_OK) return false;
    if (rate > 0)
        return mpg123_format(h, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16) == MPG123_OK;
    for (long each : kMpegRates)
        if (mpg123_format(h, each, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK) return false;
    return true;
}

}  // namespace

// The outer loop runs over the wanted names, so their order decides and not the order of
// libmpg123's list.
const char* SynthesisDecoder() {
    static const char* const chosen = []() -> const char* {
        const char** supported = mpg123_supported_decoders();
        for (const char* wanted : {"x86-64", "SSE"})
            for (const char** each = supported; each != nullptr && *each != nullptr; ++each)
                if (std::strcmp(*each, wanted) == 0) return wanted;
        return nullptr;
    }();
    return chosen;
}

mpg123_handle* MakeDecoder(const DecoderOptions& options, bool* outOfMemory) {
    mpg123_handle* h = options.platformCall ? NewDecoder() : mpg123_new(nullptr, nullptr);
    // Set on success too; it stays false when a handle was made but its setup failed.
    if (outOfMemory != nullptr) *outOfMemory = h == nullptr;
    if (h == nullptr) return nullptr;
    const char* synthesis = SynthesisDecoder();
    bool ok = (synthesis == nullptr || mpg123_decoder(h, synthesis) == MPG123_OK) &&
              mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0) == MPG123_OK &&
              mpg123_param(h, options.gapless ? MPG123_ADD_FLAGS : MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0) ==
                  MPG123_OK &&
              mpg123_param(h, MPG123_RESYNC_LIMIT, -1, 0) == MPG123_OK && Admit(h, options.rate, options.channels);
    if (ok && options.forceFormat) ok = HoldToFormat(h, options.rate, options.channels);
    if (ok && options.openFeed) ok = mpg123_open_feed(h) == MPG123_OK;
    if (!ok) {
        mpg123_delete(h);
        return nullptr;
    }
    return h;
}

// Admits again, to narrow a decoder that took every rate so far. It needs a real rate: 0 would
// admit them all and force none.
bool HoldToFormat(mpg123_handle* h, long rate, int channels) {
    return Admit(h, rate, channels) && mpg123_param(h, MPG123_FORCE_RATE, rate, 0) == MPG123_OK &&
           mpg123_param(h, MPG123_ADD_FLAGS, channels == 1 ? MPG123_MONO_MIX : MPG123_FORCE_STEREO, 0) == MPG123_OK;
}

}  // namespace mp3wave::mpeg
