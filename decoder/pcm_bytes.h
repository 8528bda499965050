// Decoded PCM in memory, and its copies: every byte a stretch keeps is copied
// twice, once out of its decoder and once to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#if defined(_WIN32) && defined(__i386__)
#include <intrin.h>
#endif

namespace mp3wave::mpeg {

// Copies `count` bytes. On 32-bit Windows the C runtime's memcpy moves large
// blocks at a third to a quarter of the string instruction's speed (measured
// under Wine), so those builds copy with the instruction.
inline void CopyPcm(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
#if defined(_WIN32) && defined(__i386__)
    __movsb(to, from, count);
#else
    std::memcpy(to, from, count);
#endif
}

// A vector's allocator that leaves the bytes a resize adds as they are: they
// are written over at once.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

using PcmBytes = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

// Appends `count` bytes to `pcm`.
inline void AppendPcm(PcmBytes& pcm, const std::uint8_t* from, std::size_t count) {
    const std::size_t at = pcm.size();
    pcm.resize(at + count);
    CopyPcm(pcm.data() + at, from, count);
}

}  // namespace mp3wave::mpeg
