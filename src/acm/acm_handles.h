// Owners for the codec manager's handles: an open driver and a conversion
// stream, closed when they go out of scope.
#pragma once

#include "common/unique_handle.h"
#include "platform.h"

namespace mp3wave {

struct AcmDriverTraits {
    using Handle = HACMDRIVER;
    static Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle h) noexcept { acmDriverClose(h, 0); }
};
using UniqueAcmDriver = UniqueHandle<AcmDriverTraits>;

struct AcmStreamTraits {
    using Handle = HACMSTREAM;
    static Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle h) noexcept { acmStreamClose(h, 0); }
};
using UniqueAcmStream = UniqueHandle<AcmStreamTraits>;

}  // namespace mp3wave
