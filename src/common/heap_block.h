// A block of plain memory handed from one operation to another (a sample copy,
// an attribute value, a codec text): allocated without throwing, freed by its
// owner when it goes out of scope or is reset.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace mp3wave {

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};

template <typename T>
using HeapBlock = std::unique_ptr<T[], FreeDeleter>;

// count elements, uninitialised; empty on failure. A request for 0 elements
// still gives a block, so that an empty value is not taken for a failure.
template <typename T>
HeapBlock<T> AllocateBlock(std::size_t count) noexcept {
    return HeapBlock<T>(static_cast<T*>(std::malloc((count > 0 ? count : 1) * sizeof(T))));
}

// As AllocateBlock, filled with zeros.
template <typename T>
HeapBlock<T> AllocateZeroedBlock(std::size_t count) noexcept {
    return HeapBlock<T>(static_cast<T*>(std::calloc(count > 0 ? count : 1, sizeof(T))));
}

}  // namespace mp3wave
