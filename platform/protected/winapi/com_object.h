// Building blocks for the platform's own COM objects: one reference-counting
// base with an atomic count (in the platform's test build it also counts the
// object as a live platform object), and one smart pointer.
#pragma once

#include <atomic>
#include <utility>

#include "winapi/com.h"
#include "winapi/counters.h"

namespace winapi {

// Implements AddRef and Release for every interface of the object at once (each
// interface's table shares the one count). The object starts with a count of 1,
// held by its creator; Release at 0 destroys it.
template <typename... Interfaces>
class ComObject : public Interfaces... {
public:
    ComObject() noexcept { NoteCreated(LiveKind::ComObject); }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~ComObject() { NoteReleased(LiveKind::ComObject); }

private:
    std::atomic<ULONG> refs_{1};
};

// Owns one reference. Attach adopts a reference the caller already holds;
// Put() hands out the place for an out parameter.
template <typename T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr& other) noexcept : p_(other.p_) {
        if (p_ != nullptr) p_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }

    static ComPtr Attach(T* p) noexcept {
        ComPtr result;
        result.p_ = p;
        return result;
    }
    // Takes a new reference to p.
    static ComPtr Share(T* p) noexcept {
        if (p != nullptr) p->AddRef();
        return Attach(p);
    }

    T* Get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    T* Detach() noexcept { return std::exchange(p_, nullptr); }
    T** Put() noexcept {
        Reset();
        return &p_;
    }
    void Reset() noexcept {
        if (T* old = std::exchange(p_, nullptr)) old->Release();
    }

private:
    T* p_ = nullptr;
};

// Answers QueryInterface for an object that implements the interface Target
// when riid is Target's identifier.
template <typename Target, typename Object>
bool OfferInterface(Object* object, REFIID riid, REFIID targetIid, void** ppv) noexcept {
    if (!(riid == targetIid)) return false;
    Target* target = object;
    target->AddRef();
    *ppv = target;
    return true;
}

}  // namespace winapi
