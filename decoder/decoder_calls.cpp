// Making and feeding libmpg123 decoders, as the shipped platform does: plain calls.
#include "decoder_calls.h"

#include <mpg123.h>

namespace mp3wave::mpeg {

mpg123_handle* NewDecoder() {
    int error = MPG123_OK;
    return mpg123_new(nullptr, &error);
}

bool FeedDecoder(mpg123_handle* decoder, const void* bytes, std::size_t count) {
    return mpg123_feed(decoder, static_cast<const unsigned char*>(bytes), count) == MPG123_OK;
}

}  // namespace mp3wave::mpeg
