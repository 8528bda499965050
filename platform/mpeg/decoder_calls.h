// The platform's calls that make and feed a libmpg123 decoder, in one place so
// that a test can make the k-th of them fail as memory exhaustion would.
#pragma once

#include <cstddef>

struct mpg123_handle_struct;

namespace winapi::mpeg {

// mpg123_new with the default decoder; null when none could be made.
mpg123_handle_struct* NewDecoder();
// mpg123_feed; false when the decoder could not take the bytes.
bool FeedDecoder(mpg123_handle_struct* decoder, const void* bytes, std::size_t count);

}  // namespace winapi::mpeg
