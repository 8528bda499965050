// The library's sole owner of one COM reference (moved, never copied): released
// when the owner goes out of scope or is reset, so that references are given up
// in the order the code states (header information, reader, then the byte
// stream).
#pragma once

#include <cstddef>
#include <utility>

#include "platform.h"

namespace mp3wave {

template <typename T>
class UniqueCom {
public:
    UniqueCom() noexcept = default;
    UniqueCom(std::nullptr_t) noexcept {}
    ~UniqueCom() { Reset(); }
    UniqueCom(const UniqueCom&) = delete;
    UniqueCom& operator=(const UniqueCom&) = delete;
    UniqueCom(UniqueCom&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    UniqueCom& operator=(UniqueCom&& other) noexcept {
        if (this != &other) {
            Reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }

    // Adopts a reference that the caller holds.
    static UniqueCom Attach(T* p) noexcept {
        UniqueCom result;
        result.p_ = p;
        return result;
    }

    T* Get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    // The place for an out parameter; whatever was held is released first.
    T** Put() noexcept {
        Reset();
        return &p_;
    }
    // The same place as void**, for QueryInterface.
    void** PutVoid() noexcept { return reinterpret_cast<void**>(Put()); }

    // Releases the reference and answers Release's result (0 when none was held).
    ULONG Reset() noexcept {
        T* old = std::exchange(p_, nullptr);
        return old != nullptr ? old->Release() : 0;
    }

private:
    T* p_ = nullptr;
};

}  // namespace mp3wave
