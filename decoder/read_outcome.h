// What one read of decoded PCM gave: the reader's decoder and its parallel
// reading answer with the same values.
#pragma once

namespace winapi::wm {

enum class ReadOutcome { Data, End, Failed };

}  // namespace winapi::wm
