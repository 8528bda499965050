// What the platform's test build counts: the platform objects made and released
// (open files, mmio handles, open drivers, streams, COM objects) and the reads
// the readers make from their source streams. Tests read the counts through
// winapi/live_objects.h and winapi/wm_testing.h. The shipped build
// (MP3WAVE_PLATFORM_TESTING not defined) counts nothing: there these calls
// compile to nothing and leave no symbol behind.
#pragma once

#include <cstdint>

namespace winapi {

enum class LiveKind { File, Mmio, Driver, Stream, ComObject, Count };

#if defined(MP3WAVE_PLATFORM_TESTING)
void NoteCreated(LiveKind kind) noexcept;
void NoteReleased(LiveKind kind) noexcept;
// One Read call on a reader's source stream that delivered `bytes`.
void NoteSourceRead(std::uint64_t bytes) noexcept;
#else
// Inlined even without optimisation, so that no copy is emitted.
[[gnu::always_inline]] inline void NoteCreated(LiveKind) noexcept {}
[[gnu::always_inline]] inline void NoteReleased(LiveKind) noexcept {}
[[gnu::always_inline]] inline void NoteSourceRead(std::uint64_t) noexcept {}
#endif

}  // namespace winapi
