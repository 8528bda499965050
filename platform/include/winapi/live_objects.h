// Counts of the platform objects that are alive (open files, mmio handles,
// open drivers, streams, COM objects), so that tests can check that every
// object taken was released.
#pragma once

#include <cstdint>

namespace winapi {

enum class LiveKind { File, Mmio, Driver, Stream, ComObject, Count };

void NoteCreated(LiveKind kind) noexcept;
void NoteReleased(LiveKind kind) noexcept;
std::int64_t LiveCount(LiveKind kind) noexcept;
std::int64_t LiveCountAll() noexcept;

}  // namespace winapi
