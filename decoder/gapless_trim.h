// The gapless trim that a libmpg123 decoder will apply, read from it once it
// has parsed the stream's first frame.
#pragma once

#include "parallel_decoder.h"

namespace mp3wave::mpeg {

// False when the trim is of a kind that the parallel decoder does not model
// (a tag with a frame count but no encoder delay and padding).
bool ReadGaplessTrim(mpg123_handle_struct* decoder, bool gapless, GaplessTrim* trim);

}  // namespace mp3wave::mpeg
