// What one read of decoded PCM gave: the reader's decoder and its parallel
// reading answer with the same values.
#pragma once

namespace mp3wave::mpeg {

enum class ReadOutcome { Data, End, Failed };

}  // namespace mp3wave::mpeg
