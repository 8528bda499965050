// Concurrent use, meant to run under ThreadSanitizer as well: a conversion
// polled and stopped from other threads, and eight conversions at once through
// both engines. The shared progress value mixes then, but every output must
// still be right.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engines.h"
#include "exports/conversion_state.h"
#include "support/test_support.h"

namespace {

using hardening::Engine;
using hardening::kEngines;
using testing_support::Bytes;
using testing_support::DataPath;
using testing_support::FileExists;
using testing_support::ReadBytes;
using testing_support::TempDir;

// Lets a group of threads start their work at the same moment.
class StartLine {
public:
    explicit StartLine(int count) : waiting_(count) {}
    void Arrive() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (--waiting_ == 0) {
            cv_.notify_all();
        } else {
            cv_.wait(lock, [this] { return waiting_ == 0; });
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int waiting_;
};

Bytes Repeated(const std::string& path, int times) {
    const Bytes once = ReadBytes(path);
    Bytes all;
    for (int i = 0; i < times; ++i) all.insert(all.end(), once.begin(), once.end());
    return all;
}

TEST(Concurrency, AConversionPolledAndStoppedFromOtherThreadsEndsStopped) {
    // Long enough (two minutes) that the stop comes while blocks are still read,
    // however many threads decode ahead.
    TempDir dir;
    const std::string source = dir.File("long.mp3");
    testing_support::WriteBytes(source, Repeated(DataPath("cbr128_plain.mp3"), 40));
    for (const Engine& engine : kEngines) {
        SCOPED_TRACE(engine.name);
        const std::string output = dir.File("out.wav");
        mp3wave::ConversionProgress.store(0);
        std::atomic<bool> done{false};
        std::atomic<unsigned> highest{0};
        std::uint16_t status = 0;

        std::thread converter([&] {
            status = engine.convert(source.c_str(), output.c_str());
            done.store(true);
        });
        auto note = [&](unsigned value) {
            unsigned seen = highest.load();
            while (value > seen && !highest.compare_exchange_weak(seen, value)) {
            }
        };
        std::vector<std::thread> pollers;
        for (int i = 0; i < 2; ++i) {
            pollers.emplace_back([&] {
                while (!done.load()) note(GetStatus());
            });
        }
        // Once this conversion has published progress of its own, stop it. The
        // value that decided it counts as seen: on few cores the pollers may
        // not run between that moment and the stop.
        std::thread stopper([&] {
            unsigned value = 0;
            while (!done.load() && !(FileExists(output) && (value = GetStatus()) > 0)) std::this_thread::yield();
            note(value);
            while (!done.load()) {
                StopConversion();
                std::this_thread::yield();
            }
        });
        converter.join();
        stopper.join();
        for (std::thread& poller : pollers) poller.join();

        EXPECT_EQ(status, MP3WAVE_E_STOPPED);
        EXPECT_FALSE(FileExists(output));
        // The share of a file read so far; only the media runtime's count
        // against a truncated playing time may pass 100, near the end.
        if (engine.writesFact) {
            EXPECT_LE(highest.load(), 100u);
        }
        EXPECT_GT(highest.load(), 0u);
    }
}

TEST(Concurrency, EightThreadsConvertDifferentFilesThroughBothEnginesAtOnce) {
    TempDir dir;
    std::vector<std::string> sources = {DataPath("cbr128_tagged.mp3"),  DataPath("cbr128_plain.mp3"),
                                        DataPath("vbr_mpeg2_mono.mp3"), DataPath("mpeg25_mono.mp3"),
                                        DataPath("layer2_48k.mp2"),     DataPath("../../examples/sample.mp3")};
    sources.push_back(dir.File("long.mp3"));
    testing_support::WriteBytes(sources.back(), Repeated(DataPath("cbr128_plain.mp3"), 4));
    sources.push_back(dir.File("vbr_copy.mp3"));
    testing_support::WriteBytes(sources.back(), ReadBytes(DataPath("vbr_mpeg2_mono.mp3")));
    std::vector<std::vector<std::int16_t>> references;
    for (const std::string& source : sources) references.push_back(testing_support::DecodeReference(source).samples);

    constexpr int kThreads = 8;
    ASSERT_EQ(sources.size(), std::size_t{kThreads});
    // Per thread and engine: the status and whether the PCM matched.
    std::vector<std::uint16_t> statuses(kThreads * 2, 0xFFFF);
    std::vector<char> matched(kThreads * 2, 0);
    std::atomic<bool> done{false};
    StartLine start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.Arrive();
            // Half the threads begin with each engine, so both run at once.
            for (int k = 0; k < 2; ++k) {
                const int e = (t + k) % 2;
                const std::string output = dir.File("out" + std::to_string(t) + "_" + std::to_string(e) + ".wav");
                const std::size_t slot = static_cast<std::size_t>(t * 2 + e);
                statuses[slot] = kEngines[e].convert(sources[static_cast<std::size_t>(t)].c_str(), output.c_str());
                if (statuses[slot] != MP3WAVE_OK) continue;
                const auto wave = testing_support::ParseWave(ReadBytes(output));
                const auto* data = wave.Find("data");
                matched[slot] = wave.valid && data != nullptr &&
                                testing_support::AsSamples(data->body) == references[static_cast<std::size_t>(t)];
            }
        });
    }
    std::thread poller([&] {
        while (!done.load()) (void)GetStatus();
    });
    for (std::thread& thread : threads) thread.join();
    done.store(true);
    poller.join();

    for (int t = 0; t < kThreads; ++t) {
        for (int e = 0; e < 2; ++e) {
            SCOPED_TRACE(sources[static_cast<std::size_t>(t)] + " through the " + kEngines[e].name);
            EXPECT_EQ(statuses[static_cast<std::size_t>(t * 2 + e)], MP3WAVE_OK);
            EXPECT_TRUE(matched[static_cast<std::size_t>(t * 2 + e)]) << "the PCM differs from the reference decode";
        }
    }
}

}  // namespace
