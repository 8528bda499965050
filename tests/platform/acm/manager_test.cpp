// The codec manager: record sizes, the driver list and its order, details,
// metrics, handles and their lifetimes, and the checks on conversion headers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <thread>

#include "support/live_objects_test.h"
#include "winapi/acm.h"
#include "winapi/acm_drivers.h"

namespace {

// Tests the codec manager through its public calls against CopyDriver, a small driver whose
// support flags and format size are chosen by the test. Adding a driver to the list yields an ID,
// the ID opens a driver handle, the handle opens a stream, and a prepared header carries data
// through that stream. The AcmManager fixture empties the shared driver list before a test and
// puts the default drivers back afterwards, so the tests can expect exact counts and orders. A
// stream has to be closed before its driver handle, which is refused as busy until then.
static_assert(sizeof(ACMFORMATTAGDETAILSA) == 72, "format tag details");
// The left half lets the check pass where pointers are not 8 bytes wide; the size of 128 is pinned
// for 64-bit builds alone.
static_assert(sizeof(void*) != 8 || sizeof(ACMSTREAMHEADER) == 128, "15 reserved words on 64-bit");
static_assert(ACMERR_NOTPOSSIBLE == 512 && ACM_METRIC_MAX_SIZE_FORMAT == 50 && ACM_STREAMOPENF_QUERY == 1 &&
                  ACM_STREAMOPENF_NONREALTIME == 4 && ACM_STREAMCONVERTF_BLOCKALIGN == 4 &&
                  ACM_STREAMCONVERTF_END == 0x20 && ACMSTREAMHEADER_STATUSF_DONE == 0x10000 &&
                  ACM_FORMATSUGGESTF_WFORMATTAG == 0x10000,
              "the values callers rely on");

// A driver that converts by copying, with settings for the list tests.
class CopyDriver final : public winapi::AcmDriver {
public:
    // The support flags make the driver a plain codec, a local or a disabled one in the eyes of
    // the manager. The format size ends up in the format tags and so in the metric for the largest
    // format.
    CopyDriver(std::string name, DWORD support, DWORD formatSize = 20)
        : name_(std::move(name)), support_(support), formatSize_(formatSize) {}

    MMRESULT Details(ACMDRIVERDETAILSA* d) const override {
        d->fdwSupport = support_;
        // strncpy stops one byte short of the array and leaves the last byte as it was, so a name
        // that fills the field relies on a record that came in zeroed. Shorter names are padded
        // with zeros.
        std::strncpy(d->szLongName, name_.c_str(), sizeof d->szLongName - 1);
        std::strncpy(d->szFeatures, "copies", sizeof d->szFeatures - 1);
        return MMSYSERR_NOERROR;
    }
    std::vector<ACMFORMATTAGDETAILSA> FormatTags() const override {
        ACMFORMATTAGDETAILSA tag{};
        tag.dwFormatTag = WAVE_FORMAT_PCM;
        tag.cbFormatSize = formatSize_;
        // Both entries carry the same size, so the largest format of this driver is formatSize_
        // whichever entry is looked at.
        return {tag, tag};
    }
    // The instance keeps no pointer back to the CopyDriver, and neither does a stream. That lets
    // both go on working once the driver has left the list.
    MMRESULT Open(std::unique_ptr<winapi::AcmDriverInstance>* instance) override {
        *instance = std::make_unique<Instance>();
        return MMSYSERR_NOERROR;
    }

private:
    struct Stream final : winapi::AcmDriverStream {
        // One byte out for each byte in, in either direction, so the flags can be ignored: 100
        // source bytes need 100 destination bytes.
        MMRESULT Size(DWORD bytes, DWORD, DWORD* result) override {
            *result = bytes;
            return MMSYSERR_NOERROR;
        }
        MMRESULT Convert(winapi::AcmConversion& c) override {
            // With 30 source bytes and room for 50, n is 30 and the count reported below is 1030.
            // The header test expects the caller to see 50.
            const DWORD n = std::min(c.sourceLength, c.destinationLength);
            std::memcpy(c.destination, c.source, n);
            c.sourceUsed = n;
            c.destinationUsed = n + 1000;  // more than there is room for: the manager caps it
            return MMSYSERR_NOERROR;
        }
    };
    struct Instance final : winapi::AcmDriverInstance {
        // Copies the fixed WAVEFORMATEX part alone; extra bytes that a longer format keeps behind
        // it are not carried over.
        MMRESULT FormatSuggest(const WAVEFORMATEX* s, WAVEFORMATEX* d, DWORD, DWORD) override {
            *d = *s;
            return MMSYSERR_NOERROR;
        }
        MMRESULT StreamOpen(const WAVEFORMATEX* s, const WAVEFORMATEX* d, const WAVEFILTER*, DWORD flags,
                            std::unique_ptr<winapi::AcmDriverStream>* stream) override {
            // The formats are checked before the query flag, so a query gets the same answer as a
            // real open would.
            if (s->wFormatTag != WAVE_FORMAT_PCM || d->wFormatTag != WAVE_FORMAT_PCM) return ACMERR_NOTPOSSIBLE;
            // A query wants just the answer: no stream is made and *stream is left untouched.
            if (!(flags & ACM_STREAMOPENF_QUERY)) *stream = std::make_unique<Stream>();
            return MMSYSERR_NOERROR;
        }
    };
    std::string name_;
    DWORD support_;
    DWORD formatSize_;
};

// Lists the long names in the order in which the manager enumerates the drivers. The callback has
// to be a plain function pointer, so it cannot capture the vector and gets its address through the
// user value instead.
std::vector<std::string> EnumNames(DWORD flags) {
    std::vector<std::string> names;
    acmDriverEnum(
        [](HACMDRIVERID id, DWORD_PTR into, DWORD) -> BOOL {
            // The result of the details call is not checked. Starting from zeros keeps szLongName
            // a terminated string even if the call fails without filling it, as may happen when
            // another thread removes the driver in between.
            ACMDRIVERDETAILSA d{};
            d.cbStruct = sizeof d;
            acmDriverDetailsA(id, &d, 0);
            reinterpret_cast<std::vector<std::string>*>(into)->push_back(d.szLongName);
            return TRUE;
        },
        reinterpret_cast<DWORD_PTR>(&names), flags);
    return names;
}

class AcmManager : public testing_support::LiveObjectsTest {
protected:
    void SetUp() override {
        LiveObjectsTest::SetUp();
        // Without this the default drivers would show up in the name lists, the driver count and
        // the largest format size.
        winapi::ClearAcmDrivers();
    }
    void TearDown() override {
        // The list outlives the test, so later tests in the same process would otherwise find it
        // empty or holding this test's drivers.
        winapi::RestoreDefaultAcmDrivers();
        LiveObjectsTest::TearDown();
    }
};

TEST_F(AcmManager, ListOrderAndEnumerationFlags) {
    winapi::AddAcmDriver(std::make_shared<CopyDriver>("B", ACMDRIVERDETAILS_SUPPORTF_CODEC));
    // The last argument puts the driver at the front: B is added first and A second, yet A is
    // listed before B. Drivers added without it go to the end.
    const HACMDRIVERID a = winapi::AddAcmDriver(std::make_shared<CopyDriver>("A", ACMDRIVERDETAILS_SUPPORTF_CODEC),
                                                true);
    winapi::AddAcmDriver(std::make_shared<CopyDriver>("local", ACMDRIVERDETAILS_SUPPORTF_LOCAL));
    winapi::AddAcmDriver(std::make_shared<CopyDriver>("off", ACMDRIVERDETAILS_SUPPORTF_DISABLED));
    using Names = std::vector<std::string>;
    EXPECT_EQ(EnumNames(0), (Names{"A", "B", "local"}));
    EXPECT_EQ(EnumNames(ACM_DRIVERENUMF_NOLOCAL), (Names{"A", "B"}));
    // The flag adds the disabled driver to the usual ones; it does not select disabled drivers
    // alone.
    EXPECT_EQ(EnumNames(ACM_DRIVERENUMF_DISABLED), (Names{"A", "B", "local", "off"}));
    EXPECT_EQ(acmDriverEnum(nullptr, 0, 0), MMSYSERR_INVALPARAM);

    // Stops when the callback answers 0.
    int seen = 0;
    acmDriverEnum(
        [](HACMDRIVERID, DWORD_PTR count, DWORD) -> BOOL {
            ++*reinterpret_cast<int*>(count);
            return FALSE;
        },
        reinterpret_cast<DWORD_PTR>(&seen), 0);
    EXPECT_EQ(seen, 1);

    // An ID is good for one removal. After that it is unknown both to a second removal and to
    // acmDriverOpen, which leaves the handle null.
    EXPECT_TRUE(winapi::RemoveAcmDriver(a));
    EXPECT_FALSE(winapi::RemoveAcmDriver(a));
    EXPECT_EQ(EnumNames(0), (Names{"B", "local"}));
    HACMDRIVER handle = nullptr;
    EXPECT_EQ(acmDriverOpen(&handle, a, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(handle, nullptr);

    DWORD count = 0;
    ASSERT_EQ(acmMetrics(nullptr, ACM_METRIC_COUNT_DRIVERS, &count), MMSYSERR_NOERROR);
    // B and local are counted. A has been removed, and the disabled driver does not count although
    // it is still in the list.
    EXPECT_EQ(count, 2u);
}

TEST_F(AcmManager, DetailsFitTheCallersRecord) {
    const HACMDRIVERID id = winapi::AddAcmDriver(
        std::make_shared<CopyDriver>("Copier", ACMDRIVERDETAILS_SUPPORTF_CODEC));
    ACMDRIVERDETAILSA full;
    // The fill pattern makes bytes that the call left alone tell apart from bytes it set to zero.
    std::memset(&full, 0xCC, sizeof full);
    full.cbStruct = sizeof full;
    ASSERT_EQ(acmDriverDetailsA(id, &full, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(full.cbStruct, sizeof full);
    EXPECT_STREQ(full.szLongName, "Copier");
    EXPECT_STREQ(full.szFeatures, "copies");

    // A shorter record gets only what fits.
    ACMDRIVERDETAILSA part;
    std::memset(&part, 0xCC, sizeof part);
    // The record ends right before szLongName. fdwSupport lies inside it and is filled, while the
    // first byte of the name must keep its 0xCC.
    part.cbStruct = offsetof(ACMDRIVERDETAILSA, szLongName);
    ASSERT_EQ(acmDriverDetailsA(id, &part, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(part.cbStruct, offsetof(ACMDRIVERDETAILSA, szLongName));
    EXPECT_EQ(part.fdwSupport, ACMDRIVERDETAILS_SUPPORTF_CODEC);
    // The cast matters where char is signed: 0xCC would then be read as -52 and never equal 204.
    EXPECT_EQ(static_cast<unsigned char>(part.szLongName[0]), 0xCC);

    // A zeroed record has a cbStruct of 0, too short even for the size field itself.
    ACMDRIVERDETAILSA empty{};
    EXPECT_EQ(acmDriverDetailsA(id, &empty, 0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(acmDriverDetailsA(nullptr, &full, 0), MMSYSERR_INVALHANDLE);
}

TEST_F(AcmManager, LargestFormatSizeOfTheEnabledDrivers) {
    // Starts at 1 so that the 0 expected for an empty list has to come from the call.
    DWORD size = 1;
    ASSERT_EQ(acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &size), MMSYSERR_NOERROR);
    EXPECT_EQ(size, 0u);
    winapi::AddAcmDriver(std::make_shared<CopyDriver>("small", ACMDRIVERDETAILS_SUPPORTF_CODEC, 18));
    // The disabled driver has the largest size on purpose: of 18, 500 and 50 the answer must be
    // 50.
    winapi::AddAcmDriver(std::make_shared<CopyDriver>("off", ACMDRIVERDETAILS_SUPPORTF_DISABLED, 500));
    winapi::AddAcmDriver(std::make_shared<CopyDriver>("large", ACMDRIVERDETAILS_SUPPORTF_CODEC, 50));
    ASSERT_EQ(acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &size), MMSYSERR_NOERROR);
    EXPECT_EQ(size, 50u);
    EXPECT_EQ(acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, nullptr), MMSYSERR_INVALPARAM);
    EXPECT_EQ(acmMetrics(nullptr, 9999, &size), MMSYSERR_NOTSUPPORTED);
}

TEST_F(AcmManager, HandlesLiveUntilClosedAndDriversOutliveTheirStreams) {
    const HACMDRIVERID id = winapi::AddAcmDriver(
        std::make_shared<CopyDriver>("Copier", ACMDRIVERDETAILS_SUPPORTF_CODEC));
    HACMDRIVER driver = nullptr;
    ASSERT_EQ(acmDriverOpen(&driver, id, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(winapi::LiveCount(winapi::LiveKind::Driver), 1);
    WAVEFORMATEX pcm{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
    HACMSTREAM stream = nullptr;
    ASSERT_EQ(acmStreamOpen(&stream, driver, &pcm, &pcm, nullptr, 0, 0, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(winapi::LiveCount(winapi::LiveKind::Stream), 1);
    // The refused close leaves the handle open, so the same handle can be closed for good once the
    // stream is gone.
    EXPECT_EQ(acmDriverClose(driver, 0), ACMERR_BUSY);
    // Removing the driver from the list leaves its open handles working.
    winapi::ClearAcmDrivers();
    DWORD size = 0;
    EXPECT_EQ(acmStreamSize(stream, 100, &size, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
    EXPECT_EQ(acmStreamClose(stream, 0), MMSYSERR_NOERROR);
    // A closed handle has to be recognised as such, not treated as a pointer that may still be
    // followed.
    EXPECT_EQ(acmStreamClose(stream, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(acmDriverClose(driver, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(acmDriverClose(driver, 0), MMSYSERR_INVALHANDLE);

    // Without a driver handle the manager picks one and keeps it with the stream.
    winapi::AddAcmDriver(std::make_shared<CopyDriver>("Copier", ACMDRIVERDETAILS_SUPPORTF_CODEC));
    ASSERT_EQ(acmStreamOpen(&stream, nullptr, &pcm, &pcm, nullptr, 0, 0, 0), MMSYSERR_NOERROR);
    // The caller holds no driver handle here; the one counted belongs to the stream.
    EXPECT_EQ(winapi::LiveCount(winapi::LiveKind::Driver), 1);
    EXPECT_EQ(acmStreamClose(stream, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(acmStreamOpen(nullptr, nullptr, &pcm, &pcm, nullptr, 0, 0, 0), MMSYSERR_INVALPARAM);
    // The null stream pointer refused one line above is fine for a query, which has no handle to
    // give back.
    EXPECT_EQ(acmStreamOpen(nullptr, nullptr, &pcm, &pcm, nullptr, 0, 0, ACM_STREAMOPENF_QUERY), MMSYSERR_NOERROR);
}

TEST_F(AcmManager, ConversionHeadersAreChecked) {
    winapi::AddAcmDriver(std::make_shared<CopyDriver>("Copier", ACMDRIVERDETAILS_SUPPORTF_CODEC));
    WAVEFORMATEX pcm{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
    HACMSTREAM stream = nullptr;
    ASSERT_EQ(acmStreamOpen(&stream, nullptr, &pcm, &pcm, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME),
              MMSYSERR_NOERROR);
    std::vector<BYTE> src(100, 7), dst(50, 0);
    ACMSTREAMHEADER header{};
    header.cbStruct = sizeof header;
    header.pbSrc = src.data();
    header.cbSrcLength = 100;
    header.pbDst = dst.data();
    header.cbDstLength = 50;
    EXPECT_EQ(acmStreamConvert(stream, &header, 0), ACMERR_UNPREPARED);
    EXPECT_EQ(acmStreamUnprepareHeader(stream, &header, 0), ACMERR_UNPREPARED);
    // Copied before the header is prepared, so the refused call with a size of 20 leaves the real
    // header unprepared and unchanged.
    ACMSTREAMHEADER small = header;
    small.cbStruct = 20;
    EXPECT_EQ(acmStreamPrepareHeader(stream, &small, 0), MMSYSERR_INVALPARAM);
    ASSERT_EQ(acmStreamPrepareHeader(stream, &header, 0), MMSYSERR_NOERROR);
    EXPECT_TRUE(header.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED);

    // A prepared header may be used for less than it was prepared with, here 30 of 100 bytes.
    header.cbSrcLength = 30;
    ASSERT_EQ(acmStreamConvert(stream, &header, ACM_STREAMCONVERTF_END), MMSYSERR_NOERROR);
    EXPECT_TRUE(header.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE);
    EXPECT_EQ(header.cbSrcLengthUsed, 30u);
    EXPECT_EQ(header.cbDstLengthUsed, 50u);  // the driver's count, capped at the block
    // One byte more than the 100 that were prepared is refused.
    header.cbSrcLength = 101;
    EXPECT_EQ(acmStreamConvert(stream, &header, 0), MMSYSERR_INVALPARAM);
    header.cbSrcLength = 100;
    // The buffers must stay the ones that were prepared, even if another one would be large
    // enough.
    header.pbDst = src.data();
    EXPECT_EQ(acmStreamConvert(stream, &header, 0), MMSYSERR_INVALPARAM);
    // Length and pointer are valid again, so the unknown flag is the sole reason left for a
    // refusal. The unprepare call below also gets the header with its prepared values.
    header.pbDst = dst.data();
    EXPECT_EQ(acmStreamConvert(stream, &header, 0x1000), MMSYSERR_INVALFLAG);
    EXPECT_EQ(acmStreamUnprepareHeader(stream, &header, 0), MMSYSERR_NOERROR);
    EXPECT_FALSE(header.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED);
    EXPECT_EQ(acmStreamClose(stream, 0), MMSYSERR_NOERROR);
}

TEST_F(AcmManager, ListIsSafeToUseFromSeveralThreads) {
    // Written by four threads, hence atomic. It is checked once after all of them have been
    // joined.
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failed] {
            WAVEFORMATEX pcm{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
            for (int i = 0; i < 200; ++i) {
                const HACMDRIVERID id = winapi::AddAcmDriver(
                    std::make_shared<CopyDriver>("T" + std::to_string(t), ACMDRIVERDETAILS_SUPPORTF_CODEC));
                HACMDRIVER driver = nullptr;
                if (acmDriverOpen(&driver, id, 0) != MMSYSERR_NOERROR) failed = true;
                HACMSTREAM stream = nullptr;
                if (acmStreamOpen(&stream, driver, &pcm, &pcm, nullptr, 0, 0, 0) != MMSYSERR_NOERROR) failed = true;
                // The names are ignored, since which drivers of the other threads are listed at
                // this moment is a matter of timing. The call is here to walk the list while it
                // changes.
                EnumNames(0);
                // Removed while its driver handle and stream are open; both closes below must
                // still succeed, the stream first.
                winapi::RemoveAcmDriver(id);
                if (acmStreamClose(stream, 0) != MMSYSERR_NOERROR) failed = true;
                if (acmDriverClose(driver, 0) != MMSYSERR_NOERROR) failed = true;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(failed);
}

}  // namespace
