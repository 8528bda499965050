// The length that a stream's first frame claims for the whole stream through a
// LAME/Xing ("Xing", "Info") or VBRI tag.
#pragma once

#include <cstdint>
#include <optional>

#include "platform.h"

namespace mp3wave {

// The fewest PCM bytes (at `blockAlign` bytes a sample frame) that the stream
// whose first frame header sits at `framePosition` of a file of `fileSize`
// bytes decodes to, by the frame count of its Info tag, less what encoder delay
// and padding may trim. None without such a tag, or when the count claims more
// frames than the file can hold. Moves the read position of `file`.
std::optional<std::uint64_t> ClaimedPcmBytes(HMMIO file, DWORD framePosition, DWORD fileSize, WORD blockAlign);

}  // namespace mp3wave
