// The codec manager: the process-wide driver list, open drivers, conversion
// streams and their headers. Every handle given out is checked against the live
// ones, so a stale or foreign handle gets MMSYSERR_INVALHANDLE instead of a crash.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "winapi/acm.h"
#include "winapi/acm_drivers.h"
#include "winapi/counters.h"

// An open driver.
struct ACM_DRIVER_OBJECT {
    // Kept so that callbacks and metrics can name the driver after its entry has left the list.
    HACMDRIVERID id = nullptr;
    // Shared with the list: removing the driver there does not destroy it under an open handle.
    std::shared_ptr<winapi::AcmDriver> driver;
    // Declared after `driver` so that it is destroyed first, while the driver that made it still
    // exists.
    std::unique_ptr<winapi::AcmDriverInstance> instance;
    int streams = 0;  // open streams of this driver, under the manager's lock

    ACM_DRIVER_OBJECT() { winapi::NoteCreated(winapi::LiveKind::Driver); }
    ~ACM_DRIVER_OBJECT() { winapi::NoteReleased(winapi::LiveKind::Driver); }
    // A copy would be counted on release but not on creation, and the live count would drift.
    ACM_DRIVER_OBJECT(const ACM_DRIVER_OBJECT&) = delete;
    ACM_DRIVER_OBJECT& operator=(const ACM_DRIVER_OBJECT&) = delete;
};

// A conversion stream, with the headers prepared on it.
struct ACM_STREAM_OBJECT {
    // What the caller's header held when it was prepared. The header's address is its identity, so
    // a caller must pass the same structure again, not a copy; the other fields let later calls
    // notice swapped buffers or grown lengths.
    struct Prepared {
        const ACMSTREAMHEADER* header;
        LPBYTE source;
        DWORD sourceLength;
        LPBYTE destination;
        DWORD destinationLength;
    };

    // Exactly one of `driver` and `ownDriver` is set: the first is borrowed from the caller's open
    // handle, the second belongs to this stream.
    ACM_DRIVER_OBJECT* driver = nullptr;           // the driver handle it was opened with
    std::unique_ptr<ACM_DRIVER_OBJECT> ownDriver;  // or the driver opened for it by the manager
    std::unique_ptr<winapi::AcmDriverStream> stream;
    std::vector<Prepared> prepared;

    ACM_STREAM_OBJECT() { winapi::NoteCreated(winapi::LiveKind::Stream); }
    ~ACM_STREAM_OBJECT() {
        // The resets are explicit so that both objects are gone before the release is counted.
        stream.reset();  // the driver's stream goes before its driver
        ownDriver.reset();
        winapi::NoteReleased(winapi::LiveKind::Stream);
    }
    ACM_STREAM_OBJECT(const ACM_STREAM_OBJECT&) = delete;
    ACM_STREAM_OBJECT& operator=(const ACM_STREAM_OBJECT&) = delete;

    // The result points into the vector and holds until the next header is added or erased.
    Prepared* Find(const ACMSTREAMHEADER* header) {
        for (auto& p : prepared)
            if (p.header == header) return &p;
        return nullptr;
    }
};

namespace winapi {
namespace {

// Copied out by Snapshot; the shared pointer keeps the driver alive for the holder of the copy
// even if it is removed meanwhile.
struct Entry {
    HACMDRIVERID id;
    std::shared_ptr<AcmDriver> driver;
};

// Holds the driver list, the open drivers and the open streams behind one mutex. A handle is the
// address of its object, used as a map key, so an unknown handle is looked up but not
// dereferenced. Driver and Stream return plain pointers after the lock is gone; these last until
// the handle is closed, so a caller must not close a handle while another call is using it.
class Registry {
public:
    static Registry& Instance() {
        // Built at the first use, which the language makes safe between threads.
        static Registry registry;
        return registry;
    }

    // The mutex is not recursive, so driver code and callbacks must run on a copy of the list.
    // Changes made during such a walk show up in the next snapshot.
    std::vector<Entry> Snapshot() {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }
    // Returns shared ownership, so the driver outlives a removal that happens during the call.
    std::shared_ptr<AcmDriver> Find(HACMDRIVERID id) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& e : entries_)
            if (e.id == id) return e.driver;
        return nullptr;
    }
    HACMDRIVERID Add(std::shared_ptr<AcmDriver> driver, bool atFront) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The id is a counter in the guise of a pointer and must not be dereferenced. Counting up
        // means that a removed id does not come to name another driver.
        Entry entry{reinterpret_cast<HACMDRIVERID>(static_cast<std::uintptr_t>(nextId_++)), std::move(driver)};
        // List order is search order: a driver at the front is asked first when a format is
        // suggested or a stream opened without a driver handle.
        entries_.insert(atFront ? entries_.begin() : entries_.end(), entry);
        return entry.id;
    }
    // Takes the driver off the list only; handles already open on it keep working.
    bool Remove(HACMDRIVERID id) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
        if (it == entries_.end()) return false;
        entries_.erase(it);
        return true;
    }
    // The id counter is not reset, so ids from before stay unknown afterwards.
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.clear();
    }

    // Open drivers and streams, owned here while their handles are out.
    HACMDRIVER Keep(std::unique_ptr<ACM_DRIVER_OBJECT> driver) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Taken before the move, which leaves `driver` empty.
        HACMDRIVER handle = driver.get();
        drivers_.emplace(handle, std::move(driver));
        return handle;
    }
    HACMSTREAM Keep(std::unique_ptr<ACM_STREAM_OBJECT> stream) {
        std::lock_guard<std::mutex> lock(mutex_);
        HACMSTREAM handle = stream.get();
        // Counted under the same lock that publishes the stream, so CloseDriver cannot miss it. A
        // stream with its own driver is not counted, as that driver has no handle to close.
        if (stream->driver != nullptr) ++stream->driver->streams;
        streams_.emplace(handle, std::move(stream));
        return handle;
    }
    ACM_DRIVER_OBJECT* Driver(HACMDRIVER handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = drivers_.find(handle);
        return it == drivers_.end() ? nullptr : it->second.get();
    }
    ACM_STREAM_OBJECT* Stream(HACMSTREAM handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = streams_.find(handle);
        return it == streams_.end() ? nullptr : it->second.get();
    }
    MMRESULT CloseDriver(HACMDRIVER handle) {
        std::unique_ptr<ACM_DRIVER_OBJECT> closing;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = drivers_.find(handle);
            if (it == drivers_.end()) return MMSYSERR_INVALHANDLE;
            // Streams borrow the driver by plain pointer, so it has to stay until the last of them
            // is closed.
            if (it->second->streams > 0) return ACMERR_BUSY;
            // Moved out so that destructors in driver code run without the mutex and may call the
            // manager.
            closing = std::move(it->second);
            drivers_.erase(it);
        }
        return MMSYSERR_NOERROR;  // `closing` is destroyed outside the lock
    }
    MMRESULT CloseStream(HACMSTREAM handle) {
        std::unique_ptr<ACM_STREAM_OBJECT> closing;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = streams_.find(handle);
            if (it == streams_.end()) return MMSYSERR_INVALHANDLE;
            closing = std::move(it->second);
            streams_.erase(it);
            // The driver is still there: until this line its count was above 0, which makes
            // CloseDriver refuse.
            if (closing->driver != nullptr) --closing->driver->streams;
        }
        return MMSYSERR_NOERROR;
    }

private:
    Registry() {
        // The built-in driver takes id 1, since id 0 would be a null handle; nextId_ goes on from
        // 2.
        entries_.push_back({reinterpret_cast<HACMDRIVERID>(std::uintptr_t{1}), MakeMpegAudioDecoderDriver()});
    }

    std::mutex mutex_;
    std::vector<Entry> entries_;
    std::uintptr_t nextId_ = 2;
    std::unordered_map<HACMDRIVER, std::unique_ptr<ACM_DRIVER_OBJECT>> drivers_;
    // Declared after drivers_ so that streams left open at exit are destroyed before the drivers
    // they borrow.
    std::unordered_map<HACMSTREAM, std::unique_ptr<ACM_STREAM_OBJECT>> streams_;
};

DWORD SupportOf(const AcmDriver& driver) { return driver.SupportFlags(); }

// Asks the driver each time, so a change in its support flags takes effect at once.
bool Enabled(const AcmDriver& driver) { return (SupportOf(driver) & ACMDRIVERDETAILS_SUPPORTF_DISABLED) == 0; }

// Opens a driver of the list for the manager's own use.
MMRESULT OpenEntry(const Entry& entry, std::unique_ptr<ACM_DRIVER_OBJECT>* out) {
    std::unique_ptr<AcmDriverInstance> instance;
    MMRESULT result = entry.driver->Open(&instance);
    if (result != MMSYSERR_NOERROR) return result;
    // Callers use the instance without checking it, so a driver that reports success but gives
    // none is treated as failed.
    if (!instance) return MMSYSERR_ERROR;
    auto object = std::make_unique<ACM_DRIVER_OBJECT>();
    object->id = entry.id;
    object->driver = entry.driver;
    object->instance = std::move(instance);
    *out = std::move(object);
    return MMSYSERR_NOERROR;
}

// Gives 0 for a driver without format tags.
DWORD MaxFormatSize(const AcmDriver& driver) {
    DWORD size = 0;
    for (const auto& tag : driver.FormatTags()) size = std::max(size, tag.cbFormatSize);
    return size;
}

// Reports the tags of one driver to the callback; false when the callback stopped.
bool EnumTags(HACMDRIVERID id, const AcmDriver& driver, LPACMFORMATTAGDETAILSA details, ACMFORMATTAGENUMCBA callback,
              DWORD_PTR instance) {
    // Saved before the loop because each round overwrites the whole structure, and the callback
    // may change it too.
    const DWORD cbStruct = details->cbStruct;
    DWORD index = 0;
    // Works on a copy of each tag, so that the size and running index can be filled in.
    for (auto tag : driver.FormatTags()) {
        tag.cbStruct = cbStruct;
        tag.dwFormatTagIndex = index++;
        // Writes a full structure; acmFormatTagEnumA has checked that the caller's is at least
        // that large.
        std::memcpy(details, &tag, sizeof tag);
        if (!callback(id, details, instance, tag.fdwSupport)) return false;
    }
    return true;
}

}  // namespace

// Null can mean failure here because ids start at 1.
HACMDRIVERID AddAcmDriver(std::shared_ptr<AcmDriver> driver, bool atFront) {
    if (!driver) return nullptr;
    return Registry::Instance().Add(std::move(driver), atFront);
}
bool RemoveAcmDriver(HACMDRIVERID id) { return Registry::Instance().Remove(id); }
void ClearAcmDrivers() { Registry::Instance().Clear(); }
// The built-in driver comes back as a new object under a new id, not 1, so an id saved earlier no
// longer finds it.
void RestoreDefaultAcmDrivers() {
    Registry::Instance().Clear();
    Registry::Instance().Add(MakeMpegAudioDecoderDriver(), false);
}

}  // namespace winapi

using winapi::Registry;

namespace {

// No exception leaves a call of the manager: running out of memory inside one
// is reported as MMSYSERR_NOMEM.
template <typename Body>
MMRESULT Guarded(Body&& body) noexcept {
    try {
        // Exceptions from drivers and from the caller's callbacks end here as well, and get the
        // same code.
        return body();
    } catch (...) {
        return MMSYSERR_NOMEM;
    }
}

}  // namespace

MMRESULT WINAPI acmMetrics(HACMOBJ hao, UINT uMetric, LPVOID pMetric) {
    return Guarded([&]() -> MMRESULT {
        if (pMetric == nullptr) return MMSYSERR_INVALPARAM;
        auto& registry = Registry::Instance();
        // Null stands for the whole list. Otherwise the object is tried as an open driver handle,
        // then as a driver id, and the list holds just that one driver.
        std::vector<winapi::Entry> entries;
        if (hao == nullptr) {
            entries = registry.Snapshot();
        } else if (auto* open = registry.Driver(reinterpret_cast<HACMDRIVER>(hao))) {
            entries.push_back({open->id, open->driver});
        } else if (auto driver = registry.Find(reinterpret_cast<HACMDRIVERID>(hao))) {
            entries.push_back({reinterpret_cast<HACMDRIVERID>(hao), driver});
        } else {
            return MMSYSERR_INVALHANDLE;
        }
        DWORD value = 0;
        switch (uMetric) {
            case ACM_METRIC_MAX_SIZE_FORMAT:
                // Disabled drivers are left out of the overall maximum, but one that the caller
                // names is measured even when disabled.
                for (const auto& e : entries)
                    if (hao != nullptr || winapi::Enabled(*e.driver))
                        value = std::max(value, winapi::MaxFormatSize(*e.driver));
                break;
            case ACM_METRIC_MAX_SIZE_FILTER: value = 0; break;
            case ACM_METRIC_COUNT_DRIVERS:
            case ACM_METRIC_COUNT_CODECS:
            case ACM_METRIC_COUNT_DISABLED:
                // Counts are about the whole list, so naming a single driver is refused.
                if (hao != nullptr) return MMSYSERR_INVALHANDLE;
                for (const auto& e : entries) {
                    const DWORD support = winapi::SupportOf(*e.driver);
                    const bool disabled = (support & ACMDRIVERDETAILS_SUPPORTF_DISABLED) != 0;
                    // With an enabled codec, an enabled driver that is no codec and a disabled
                    // codec, the counts are 2 drivers, 1 codec and 1 disabled.
                    if (uMetric == ACM_METRIC_COUNT_DISABLED
                            ? disabled
                            : !disabled &&
                                  (uMetric == ACM_METRIC_COUNT_DRIVERS || (support & ACMDRIVERDETAILS_SUPPORTF_CODEC)))
                        ++value;
                }
                break;
            case ACM_METRIC_DRIVER_SUPPORT:
                // Past this test the list has exactly one entry, so front() is valid.
                if (hao == nullptr) return MMSYSERR_INVALHANDLE;
                value = winapi::SupportOf(*entries.front().driver);
                break;
            // Returns before the write below, so *pMetric keeps its value.
            default: return MMSYSERR_NOTSUPPORTED;
        }
        *static_cast<DWORD*>(pMetric) = value;
        return MMSYSERR_NOERROR;
    });
}

MMRESULT WINAPI acmDriverEnum(ACMDRIVERENUMCB fnCallback, DWORD_PTR dwInstance, DWORD fdwEnum) {
    return Guarded([&]() -> MMRESULT {
        if (fnCallback == nullptr) return MMSYSERR_INVALPARAM;
        if ((fdwEnum & ~(ACM_DRIVERENUMF_NOLOCAL | ACM_DRIVERENUMF_DISABLED)) != 0) return MMSYSERR_INVALFLAG;
        // The callbacks run without the lock, so that they may call the manager.
        for (const auto& entry : Registry::Instance().Snapshot()) {
            const DWORD support = winapi::SupportOf(*entry.driver);
            // The two flags work in opposite directions: disabled drivers are skipped unless asked
            // for, local ones are reported unless declined.
            if ((support & ACMDRIVERDETAILS_SUPPORTF_DISABLED) && !(fdwEnum & ACM_DRIVERENUMF_DISABLED)) continue;
            if ((support & ACMDRIVERDETAILS_SUPPORTF_LOCAL) && (fdwEnum & ACM_DRIVERENUMF_NOLOCAL)) continue;
            // A callback that stops the walk is not an error; the call still succeeds.
            if (!fnCallback(entry.id, dwInstance, support)) break;
        }
        return MMSYSERR_NOERROR;
    });
}

MMRESULT WINAPI acmDriverDetailsA(HACMDRIVERID hadid, LPACMDRIVERDETAILSA padd, DWORD fdwDetails) {
    return Guarded([&]() -> MMRESULT {
        // cbStruct is itself written back, so the caller's structure must have room for at least
        // that field.
        if (padd == nullptr || padd->cbStruct < sizeof(DWORD)) return MMSYSERR_INVALPARAM;
        if (fdwDetails != 0) return MMSYSERR_INVALFLAG;
        auto driver = Registry::Instance().Find(hadid);
        if (!driver) return MMSYSERR_INVALHANDLE;
        // The driver fills a complete, zeroed structure and need not know how much the caller has
        // room for.
        ACMDRIVERDETAILSA details{};
        MMRESULT result = driver->Details(&details);
        if (result != MMSYSERR_NOERROR) return result;
        // A caller that states 16 bytes gets the first 16, with cbStruct reading 16; one that
        // states more gets the full structure and its real size.
        const DWORD size = std::min<DWORD>(padd->cbStruct, sizeof details);
        details.cbStruct = size;
        std::memcpy(padd, &details, size);
        return MMSYSERR_NOERROR;
    });
}

MMRESULT WINAPI acmDriverOpen(LPHACMDRIVER phad, HACMDRIVERID hadid, DWORD fdwOpen) {
    return Guarded([&]() -> MMRESULT {
        if (phad == nullptr) return MMSYSERR_INVALPARAM;
        *phad = nullptr;
        // The handle is already null here, so a caller sees null after this and every later
        // refusal.
        if (fdwOpen != 0) return MMSYSERR_INVALFLAG;
        // Support flags are not looked at: a disabled driver can still be opened by its id.
        auto driver = Registry::Instance().Find(hadid);
        if (!driver) return MMSYSERR_INVALHANDLE;
        std::unique_ptr<ACM_DRIVER_OBJECT> object;
        MMRESULT result = winapi::OpenEntry({hadid, driver}, &object);
        if (result != MMSYSERR_NOERROR) return result;
        *phad = Registry::Instance().Keep(std::move(object));
        return MMSYSERR_NOERROR;
    });
}

MMRESULT WINAPI acmDriverClose(HACMDRIVER had, DWORD fdwClose) {
    return Guarded([&]() -> MMRESULT {
        if (fdwClose != 0) return MMSYSERR_INVALFLAG;
        return Registry::Instance().CloseDriver(had);
    });
}

MMRESULT WINAPI acmFormatSuggest(HACMDRIVER had, LPWAVEFORMATEX pwfxSrc, LPWAVEFORMATEX pwfxDst, DWORD cbwfxDst,
                                 DWORD fdwSuggest) {
    return Guarded([&]() -> MMRESULT {
        if (pwfxSrc == nullptr || pwfxDst == nullptr) return MMSYSERR_INVALPARAM;
        if ((fdwSuggest & ~ACM_FORMATSUGGESTF_TYPEMASK) != 0) return MMSYSERR_INVALFLAG;
        // With a handle, that driver's own status goes back unchanged. Without one, failures just
        // move on to the next driver and the caller learns only that none could do it.
        if (had != nullptr) {
            auto* open = Registry::Instance().Driver(had);
            if (open == nullptr) return MMSYSERR_INVALHANDLE;
            return open->instance->FormatSuggest(pwfxSrc, pwfxDst, cbwfxDst, fdwSuggest);
        }
        for (const auto& entry : Registry::Instance().Snapshot()) {
            if (!winapi::Enabled(*entry.driver)) continue;
            // Opened for this one question and closed again at the end of the round.
            std::unique_ptr<ACM_DRIVER_OBJECT> open;
            if (winapi::OpenEntry(entry, &open) != MMSYSERR_NOERROR) continue;
            // Each driver reads its request from the same destination, so one that refuses must
            // leave it unchanged for the next.
            if (open->instance->FormatSuggest(pwfxSrc, pwfxDst, cbwfxDst, fdwSuggest) == MMSYSERR_NOERROR)
                return MMSYSERR_NOERROR;
        }
        return ACMERR_NOTPOSSIBLE;
    });
}

MMRESULT WINAPI acmFormatTagEnumA(HACMDRIVER had, LPACMFORMATTAGDETAILSA paftd, ACMFORMATTAGENUMCBA fnCallback,
                                  DWORD_PTR dwInstance, DWORD fdwEnum) {
    return Guarded([&]() -> MMRESULT {
        // The full structure is required, as EnumTags copies whole records into it.
        if (paftd == nullptr || paftd->cbStruct < sizeof(ACMFORMATTAGDETAILSA) || fnCallback == nullptr)
            return MMSYSERR_INVALPARAM;
        if (fdwEnum != 0) return MMSYSERR_INVALFLAG;
        if (had != nullptr) {
            auto* open = Registry::Instance().Driver(had);
            if (open == nullptr) return MMSYSERR_INVALHANDLE;
            // The result is dropped because a callback that stops is no failure. A driver named by
            // handle is listed even when disabled.
            winapi::EnumTags(open->id, *open->driver, paftd, fnCallback, dwInstance);
            return MMSYSERR_NOERROR;
        }
        for (const auto& entry : Registry::Instance().Snapshot()) {
            if (!winapi::Enabled(*entry.driver)) continue;
            // Tag indexes start again at 0 for each driver; the id tells the callback which one it
            // is hearing about.
            if (!winapi::EnumTags(entry.id, *entry.driver, paftd, fnCallback, dwInstance)) break;
        }
        return MMSYSERR_NOERROR;
    });
}

MMRESULT WINAPI acmStreamOpen(LPHACMSTREAM phas, HACMDRIVER had, LPWAVEFORMATEX pwfxSrc, LPWAVEFORMATEX pwfxDst,
                              LPWAVEFILTER pwfltr, DWORD_PTR dwCallback, DWORD_PTR dwInstance, DWORD fdwOpen) {
    return Guarded([&]() -> MMRESULT {
        (void)dwCallback;
        (void)dwInstance;
        // Callback types pass the flag check, but the manager makes no use of the callback
        // arguments.
        constexpr DWORD kCallbackTypeMask = 0x00070000u;
        if ((fdwOpen &
             ~(ACM_STREAMOPENF_QUERY | ACM_STREAMOPENF_ASYNC | ACM_STREAMOPENF_NONREALTIME | kCallbackTypeMask)) != 0)
            return MMSYSERR_INVALFLAG;
        const bool query = (fdwOpen & ACM_STREAMOPENF_QUERY) != 0;
        // A query needs no place for a handle, so `phas` may be null here; the next line insists
        // on it for a real open.
        if (phas != nullptr) *phas = nullptr;
        if (pwfxSrc == nullptr || pwfxDst == nullptr || (!query && phas == nullptr)) return MMSYSERR_INVALPARAM;
        // Streams here are synchronous only.
        if (fdwOpen & ACM_STREAMOPENF_ASYNC) return ACMERR_NOTPOSSIBLE;

        auto& registry = Registry::Instance();
        // On a query the driver receives null in place of the stream and must answer without
        // writing to it.
        auto open = [&](ACM_DRIVER_OBJECT& driver, std::unique_ptr<winapi::AcmDriverStream>* stream) {
            return driver.instance->StreamOpen(pwfxSrc, pwfxDst, pwfltr, fdwOpen, query ? nullptr : stream);
        };
        // Turns an opened stream into a handle. Callers pass either a borrowed driver or an owned
        // one and leave the other null.
        auto keep = [&](ACM_DRIVER_OBJECT* driver, std::unique_ptr<ACM_DRIVER_OBJECT> own,
                        std::unique_ptr<winapi::AcmDriverStream> stream) {
            // Catches a driver that reports success without giving a stream, since later calls use
            // the stream unchecked.
            if (!stream) return MMSYSERR_ERROR;
            auto object = std::make_unique<ACM_STREAM_OBJECT>();
            object->driver = driver;
            object->ownDriver = std::move(own);
            object->stream = std::move(stream);
            *phas = registry.Keep(std::move(object));
            return MMSYSERR_NOERROR;
        };

        if (had != nullptr) {
            auto* driver = registry.Driver(had);
            if (driver == nullptr) return MMSYSERR_INVALHANDLE;
            std::unique_ptr<winapi::AcmDriverStream> stream;
            MMRESULT result = open(*driver, &stream);
            // A query stops here with the driver's answer, whether yes or no.
            if (result != MMSYSERR_NOERROR || query) return result;
            return keep(driver, nullptr, std::move(stream));
        }
        for (const auto& entry : registry.Snapshot()) {
            if (!winapi::Enabled(*entry.driver)) continue;
            std::unique_ptr<ACM_DRIVER_OBJECT> driver;
            if (winapi::OpenEntry(entry, &driver) != MMSYSERR_NOERROR) continue;
            // Declared after `driver`, so a stream left behind by a refusing driver is destroyed
            // before that driver's instance.
            std::unique_ptr<winapi::AcmDriverStream> stream;
            if (open(*driver, &stream) != MMSYSERR_NOERROR) continue;
            if (query) return MMSYSERR_NOERROR;
            // The driver opened for the search moves into the stream and is closed with it; the
            // caller has no handle to it.
            return keep(nullptr, std::move(driver), std::move(stream));
        }
        return ACMERR_NOTPOSSIBLE;
    });
}

MMRESULT WINAPI acmStreamClose(HACMSTREAM has, DWORD fdwClose) {
    return Guarded([&]() -> MMRESULT {
        if (fdwClose != 0) return MMSYSERR_INVALFLAG;
        // Headers still prepared do not hold up the close; their records go with the stream.
        return Registry::Instance().CloseStream(has);
    });
}

MMRESULT WINAPI acmStreamSize(HACMSTREAM has, DWORD cbInput, LPDWORD pdwOutputBytes, DWORD fdwSize) {
    return Guarded([&]() -> MMRESULT {
        if (pdwOutputBytes == nullptr) return MMSYSERR_INVALPARAM;
        // The query field has room for more values than the two defined, source (0) and
        // destination (1), so 2 and above are refused.
        if ((fdwSize & ~ACM_STREAMSIZEF_QUERYMASK) != 0 || (fdwSize & ACM_STREAMSIZEF_QUERYMASK) > 1)
            return MMSYSERR_INVALFLAG;
        auto* stream = Registry::Instance().Stream(has);
        if (stream == nullptr) return MMSYSERR_INVALHANDLE;
        return stream->stream->Size(cbInput, fdwSize, pdwOutputBytes);
    });
}

MMRESULT WINAPI acmStreamPrepareHeader(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD fdwPrepare) {
    return Guarded([&]() -> MMRESULT {
        if (pash == nullptr || pash->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
        if (fdwPrepare != 0) return MMSYSERR_INVALFLAG;
        auto* stream = Registry::Instance().Stream(has);
        if (stream == nullptr) return MMSYSERR_INVALHANDLE;
        // Nothing is recorded anew: a caller that has changed its buffers must unprepare first
        // with the old ones.
        if (stream->Find(pash) != nullptr) return MMSYSERR_NOERROR;  // prepared already
        // An empty source may be null, which allows a call that just flushes the end. There must
        // always be room for output.
        if ((pash->pbSrc == nullptr && pash->cbSrcLength != 0) || pash->pbDst == nullptr || pash->cbDstLength == 0)
            return MMSYSERR_INVALPARAM;
        // The driver is asked before anything is recorded, so a refused header stays unprepared.
        MMRESULT result = stream->stream->Prepare(*pash);
        if (result != MMSYSERR_NOERROR) return result;
        // Recorded before the status changes: if memory runs out here, the header is not marked as
        // prepared.
        stream->prepared.push_back({pash, pash->pbSrc, pash->cbSrcLength, pash->pbDst, pash->cbDstLength});
        pash->fdwStatus = (pash->fdwStatus & ~ACMSTREAMHEADER_STATUSF_INQUEUE) | ACMSTREAMHEADER_STATUSF_PREPARED;
        return MMSYSERR_NOERROR;
    });
}

MMRESULT WINAPI acmStreamUnprepareHeader(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD fdwUnprepare) {
    return Guarded([&]() -> MMRESULT {
        if (pash == nullptr) return MMSYSERR_INVALPARAM;
        if (fdwUnprepare != 0) return MMSYSERR_INVALFLAG;
        auto* stream = Registry::Instance().Stream(has);
        if (stream == nullptr) return MMSYSERR_INVALHANDLE;
        auto* prepared = stream->Find(pash);
        if (prepared == nullptr) return ACMERR_UNPREPARED;
        // The source length may have shrunk, the destination length may not. A header prepared
        // with 4096 source bytes and cut to 1000 for the last block can still be unprepared.
        if (pash->pbSrc != prepared->source || pash->pbDst != prepared->destination ||
            pash->cbSrcLength > prepared->sourceLength || pash->cbDstLength != prepared->destinationLength)
            return MMSYSERR_INVALPARAM;
        // The records lie in one array, so the distance from its start is the index to erase.
        stream->prepared.erase(stream->prepared.begin() + (prepared - stream->prepared.data()));
        pash->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
        return MMSYSERR_NOERROR;
    });
}

MMRESULT WINAPI acmStreamConvert(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD fdwConvert) {
    return Guarded([&]() -> MMRESULT {
        if (pash == nullptr) return MMSYSERR_INVALPARAM;
        if ((fdwConvert & ~(ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END)) != 0)
            return MMSYSERR_INVALFLAG;
        auto* stream = Registry::Instance().Stream(has);
        if (stream == nullptr) return MMSYSERR_INVALHANDLE;
        auto* prepared = stream->Find(pash);
        // The stream's own records decide this, not the status bits, which the caller can write.
        if (prepared == nullptr) return ACMERR_UNPREPARED;
        // The blocks and their sizes are the ones prepared; the source may hold fewer bytes.
        if (pash->pbSrc != prepared->source || pash->pbDst != prepared->destination ||
            pash->cbSrcLength > prepared->sourceLength || pash->cbDstLength > prepared->destinationLength)
            return MMSYSERR_INVALPARAM;

        // Cleared first, so that a conversion that fails does not show the DONE of an earlier one.
        pash->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;
        winapi::AcmConversion conversion;
        conversion.source = pash->pbSrc;
        conversion.sourceLength = pash->cbSrcLength;
        conversion.destination = pash->pbDst;
        conversion.destinationLength = pash->cbDstLength;
        conversion.flags = fdwConvert;
        MMRESULT result = stream->stream->Convert(conversion);
        // On failure the used counts in the header keep their old values.
        if (result != MMSYSERR_NOERROR) return result;
        // Capped so that a driver that reports too much cannot send the caller beyond its own
        // buffers.
        pash->cbSrcLengthUsed = std::min(conversion.sourceUsed, pash->cbSrcLength);
        pash->cbDstLengthUsed = std::min(conversion.destinationUsed, pash->cbDstLength);
        if (conversion.done) pash->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
        return MMSYSERR_NOERROR;
    });
}
