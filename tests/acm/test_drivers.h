// Codec drivers for the tests of the driver walks and the pipeline: each one
// answers as its settings say and writes what happens to it into a shared log;
// its streams follow a script and record every conversion call.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/live_objects_test.h"
#include "support/test_control.h"
#include "winapi/acm_drivers.h"

namespace acm_test {

using Log = std::vector<std::string>;

// One acmStreamConvert call as a scripted stream saw it.
struct ConvertCall {
    std::vector<BYTE> source;
    DWORD flags = 0;
    std::uint16_t progress = 0;  // ConversionProgress during the call
};

struct StreamScript {
    MMRESULT sizeResult = MMSYSERR_NOERROR;
    DWORD outputBlockSize = 4096;
    MMRESULT prepareResult = MMSYSERR_NOERROR;
    // Decides the answer of each call (index from 0); by default every byte is
    // taken and 4 bytes of PCM come out of a block that holds any.
    std::function<MMRESULT(winapi::AcmConversion&, std::size_t)> convert;
};

struct DriverSettings {
    std::string label;  // names the driver in the log
    std::string longName;
    std::string shortName = "test";
    DWORD support = ACMDRIVERDETAILS_SUPPORTF_CODEC;
    bool detailsFail = false;
    bool openFails = false;
    std::vector<DWORD> tags = {WAVE_FORMAT_PCM, WAVE_FORMAT_MPEGLAYER3};
    DWORD formatSize = 30;
    MMRESULT suggestResult = MMSYSERR_NOERROR;
    // The format written into the destination by a suggestion that succeeds.
    WAVEFORMATEX suggestion{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    MMRESULT streamResult = MMSYSERR_NOERROR;
    StreamScript script;
};

struct Shared {
    Log log;
    std::vector<ConvertCall> calls;
    std::vector<WAVEFORMATEX> suggestSources;  // the source of each suggestion asked
};

class ScriptedStream final : public winapi::AcmDriverStream {
public:
    ScriptedStream(std::shared_ptr<Shared> shared, const DriverSettings& settings)
        : shared_(std::move(shared)), settings_(settings) {}
    ~ScriptedStream() override { shared_->log.push_back("stream closed " + settings_.label); }

    MMRESULT Size(DWORD, DWORD, DWORD* result) override {
        if (settings_.script.sizeResult != MMSYSERR_NOERROR) return settings_.script.sizeResult;
        *result = settings_.script.outputBlockSize;
        return MMSYSERR_NOERROR;
    }
    MMRESULT Prepare(const ACMSTREAMHEADER&) override { return settings_.script.prepareResult; }
    MMRESULT Convert(winapi::AcmConversion& c) override {
        ConvertCall call;
        call.source.assign(c.source, c.source + c.sourceLength);
        call.flags = c.flags;
        call.progress = testing_support::DefaultControl().progress();
        shared_->calls.push_back(std::move(call));
        const std::size_t index = shared_->calls.size() - 1;
        if (settings_.script.convert) return settings_.script.convert(c, index);
        c.sourceUsed = c.sourceLength;
        c.destinationUsed = c.sourceLength > 0 ? std::min<DWORD>(4, c.destinationLength) : 0;
        std::memset(c.destination, 0x11, c.destinationUsed);
        return MMSYSERR_NOERROR;
    }

private:
    std::shared_ptr<Shared> shared_;
    DriverSettings settings_;
};

class TestInstance final : public winapi::AcmDriverInstance {
public:
    TestInstance(std::shared_ptr<Shared> shared, const DriverSettings& settings)
        : shared_(std::move(shared)), settings_(settings) {
        shared_->log.push_back("open " + settings_.label);
    }
    ~TestInstance() override { shared_->log.push_back("close " + settings_.label); }

    MMRESULT FormatSuggest(const WAVEFORMATEX* source, WAVEFORMATEX* destination, DWORD size, DWORD) override {
        shared_->log.push_back("suggest " + settings_.label);
        shared_->suggestSources.push_back(*source);
        if (settings_.suggestResult != MMSYSERR_NOERROR) return settings_.suggestResult;
        std::memcpy(destination, &settings_.suggestion, std::min<DWORD>(size, sizeof(WAVEFORMATEX)));
        return MMSYSERR_NOERROR;
    }
    MMRESULT StreamOpen(const WAVEFORMATEX*, const WAVEFORMATEX*, const WAVEFILTER*, DWORD flags,
                        std::unique_ptr<winapi::AcmDriverStream>* stream) override {
        const bool query = (flags & ACM_STREAMOPENF_QUERY) != 0;
        shared_->log.push_back((query ? "query " : "stream ") + settings_.label +
                               (settings_.streamResult == MMSYSERR_NOERROR ? "" : " refused"));
        if (settings_.streamResult != MMSYSERR_NOERROR) return settings_.streamResult;
        if (!query) *stream = std::make_unique<ScriptedStream>(shared_, settings_);
        return MMSYSERR_NOERROR;
    }

private:
    std::shared_ptr<Shared> shared_;
    DriverSettings settings_;
};

class TestDriver final : public winapi::AcmDriver {
public:
    TestDriver(std::shared_ptr<Shared> shared, DriverSettings settings)
        : shared_(std::move(shared)), settings_(std::move(settings)) {}

    MMRESULT Details(ACMDRIVERDETAILSA* d) const override {
        if (settings_.detailsFail) return MMSYSERR_ERROR;
        d->fccType = ACMDRIVERDETAILS_FCCTYPE_AUDIOCODEC;
        d->fdwSupport = settings_.support;
        d->cFormatTags = static_cast<DWORD>(settings_.tags.size());
        std::strncpy(d->szShortName, settings_.shortName.c_str(), sizeof d->szShortName - 1);
        std::strncpy(d->szLongName, settings_.longName.c_str(), sizeof d->szLongName - 1);
        return MMSYSERR_NOERROR;
    }
    DWORD SupportFlags() const override { return settings_.support; }
    std::vector<ACMFORMATTAGDETAILSA> FormatTags() const override {
        std::vector<ACMFORMATTAGDETAILSA> tags;
        for (DWORD tag : settings_.tags) {
            ACMFORMATTAGDETAILSA t{};
            t.dwFormatTag = tag;
            t.cbFormatSize = settings_.formatSize;
            t.fdwSupport = settings_.support;
            tags.push_back(t);
        }
        return tags;
    }
    MMRESULT Open(std::unique_ptr<winapi::AcmDriverInstance>* instance) override {
        if (settings_.openFails) {
            shared_->log.push_back("open " + settings_.label + " failed");
            return MMSYSERR_ERROR;
        }
        *instance = std::make_unique<TestInstance>(shared_, settings_);
        return MMSYSERR_NOERROR;
    }

private:
    std::shared_ptr<Shared> shared_;
    DriverSettings settings_;
};

// A test whose drivers replace the installed list; the default list comes back
// afterwards, and every platform object taken must have been released.
class WithTestDrivers : public testing_support::LiveObjectsTest {
protected:
    void TearDown() override {
        winapi::RestoreDefaultAcmDrivers();
        LiveObjectsTest::TearDown();
    }
    void Install(const std::vector<DriverSettings>& drivers) {
        winapi::ClearAcmDrivers();
        for (const auto& settings : drivers) winapi::AddAcmDriver(std::make_shared<TestDriver>(shared_, settings));
    }
    // The one working test codec most tests install.
    static DriverSettings ScriptedCodec() {
        DriverSettings d;
        d.label = "A";
        d.longName = "Scripted decoder";
        return d;
    }
    Log& log() { return shared_->log; }
    std::vector<ConvertCall>& calls() { return shared_->calls; }
    std::vector<WAVEFORMATEX>& suggestSources() { return shared_->suggestSources; }

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace acm_test
