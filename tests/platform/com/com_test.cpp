// Per-thread COM initialisation and the platform's reference-counting base.
#include <gtest/gtest.h>

#include <thread>

#include "winapi/com.h"
#include "winapi/com_object.h"
#include "winapi/live_objects.h"

namespace {

// Checks that COM initialisation is counted separately for each thread and bound to one apartment
// mode, and that the reference-counting base destroys an object with its last reference. The
// initialisation tests run in new threads, whose count starts at zero whatever the test runner's
// thread has done.
TEST(ComInitialisation, CountedPerThread) {
    std::thread([] {
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
        // Another thread starts its own count.
        std::thread([] {
            EXPECT_EQ(CoInitialize(nullptr), S_OK);
            CoUninitialize();
        }).join();
        // The call that answered S_FALSE counted too, so two calls are needed here.
        CoUninitialize();
        CoUninitialize();
        // Balanced: the next one is the first again.
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        CoUninitialize();
        CoUninitialize();  // one too many does no harm
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        CoUninitialize();
    }).join();
}

TEST(ComInitialisation, ApartmentModes) {
    std::thread([] {
        EXPECT_EQ(CoInitialize(reinterpret_cast<void*>(1)), E_INVALIDARG);
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        // A refused call adds nothing to the count: the two calls below undo the two multithreaded
        // ones, and the thread may then choose another mode.
        EXPECT_EQ(CoInitialize(nullptr), RPC_E_CHANGED_MODE);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
        CoUninitialize();
        CoUninitialize();
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        CoUninitialize();
    }).join();
}

struct ICounted : IUnknown {};

class Counted final : public winapi::ComObject<ICounted> {
public:
    explicit Counted(bool* destroyed) : destroyed_(destroyed) {}
    // The flag belongs to the test and has to outlive the object.
    ~Counted() override { *destroyed_ = true; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }

private:
    bool* destroyed_;
};

TEST(ComObject, CountsReferencesAndLiveObjects) {
    // Compared as a difference, since other objects may be alive already.
    const auto before = winapi::LiveCount(winapi::LiveKind::ComObject);
    bool destroyed = false;
    {
        // Attach takes over the reference that the new object starts with, so the next AddRef
        // gives 2 and not 3.
        auto object = winapi::ComPtr<Counted>::Attach(new Counted(&destroyed));
        EXPECT_EQ(winapi::LiveCount(winapi::LiveKind::ComObject), before + 1);
        EXPECT_EQ(object->AddRef(), 2u);
        EXPECT_EQ(object->Release(), 1u);
        winapi::ComPtr<Counted> copy = object;
        EXPECT_EQ(copy->AddRef(), 3u);
        copy->Release();
        // Gives up the copy's own reference; object still holds the last one.
        copy.Reset();
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(winapi::LiveCount(winapi::LiveKind::ComObject), before);
}

}  // namespace
