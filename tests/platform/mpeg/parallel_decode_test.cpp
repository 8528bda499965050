// Parallel decoding gives the bytes that one decoder gives: every fixture, the
// fuzz corpus, truncated and damaged copies and the conformance streams, through
// both engines, on one thread against several (with the size threshold off so
// that even small files take the parallel path).
#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "hardening/engines.h"
#include "support/conformance.h"
#include "support/live_objects_test.h"
#include "support/test_support.h"
#include "winapi/parallel_testing.h"

namespace {

using testing_support::Bytes;

std::vector<std::string> FilesIn(const std::string& dir, bool recursive) {
    std::vector<std::string> files;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return files;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name;
        if (e->d_type == DT_DIR) {
            if (recursive)
                for (auto& f : FilesIn(path, true)) files.push_back(f);
        } else {
            files.push_back(path);
        }
    }
    closedir(d);
    return files;
}

class ParallelDecode : public testing_support::LiveObjectsTest {
protected:
    void TearDown() override {
        winapi::SetParallelDecodingForTesting(-1, -1);
        LiveObjectsTest::TearDown();
    }

    // The output file (or its absence) and the status.
    struct Result {
        std::uint16_t status;
        Bytes output;
    };
    Result Convert(const hardening::Engine& engine, const std::string& source, int threads) {
        winapi::SetParallelDecodingForTesting(threads, 0);
        const std::string output = temp_.File("out.wav");
        Result r{engine.convert(source.c_str(), output.c_str()), {}};
        if (testing_support::FileExists(output)) r.output = testing_support::ReadBytes(output);
        std::remove(output.c_str());
        return r;
    }
    void ExpectSame(const std::string& source) {
        for (const hardening::Engine& engine : hardening::kEngines) {
            SCOPED_TRACE(engine.name);
            const Result one = Convert(engine, source, 1);
            for (int threads : {2, 3, 8}) {
                const Result many = Convert(engine, source, threads);
                EXPECT_EQ(one.status, many.status) << source << " on " << threads << " threads";
                EXPECT_TRUE(one.output == many.output)
                    << source << " on " << threads << " threads: " << one.output.size() << " against "
                    << many.output.size();
            }
        }
    }
    // Whole, cut short in three places, and with two stretches overwritten.
    void ExpectSameCopies(const std::string& path) {
        ExpectSame(path);
        const Bytes whole = testing_support::ReadBytes(path);
        if (whole.size() < 64) return;
        const std::string copy = temp_.File("copy.mp3");
        for (std::size_t cut : {whole.size() / 3, whole.size() / 2 + 7, whole.size() - 101}) {
            testing_support::WriteBytes(copy, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
            ExpectSame(copy);
        }
        Bytes damaged = whole;
        for (std::size_t i = damaged.size() / 4; i < damaged.size() / 4 + 700 && i < damaged.size(); ++i)
            damaged[i] = static_cast<std::uint8_t>(i * 7);
        for (std::size_t i = damaged.size() * 2 / 3; i < damaged.size() * 2 / 3 + 90; ++i) damaged[i] = 0;
        testing_support::WriteBytes(copy, damaged);
        ExpectSame(copy);
    }

    // A source of `copies` copies of a fixture in a row: one chain of frames.
    std::string Repeated(const std::string& fixture, int copies) {
        const Bytes one = testing_support::ReadBytes(testing_support::DataPath(fixture));
        Bytes many;
        for (int i = 0; i < copies; ++i) many.insert(many.end(), one.begin(), one.end());
        const std::string source = temp_.File("long.mp3");
        testing_support::WriteBytes(source, many);
        return source;
    }

    testing_support::TempDir temp_;
};

TEST_F(ParallelDecode, FixturesAndCorpus) {
    std::vector<std::string> files = FilesIn(testing_support::DataPath(""), false);
    for (auto& f : FilesIn(std::string(MP3WAVE_TEST_DATA_DIR) + "/../../fuzz/corpus/mp3", false)) files.push_back(f);
    int checked = 0;
    for (const std::string& path : files) {
        if (path.size() > 3 && path.compare(path.size() - 3, 3, ".sh") == 0) continue;
        SCOPED_TRACE(path);
        ExpectSameCopies(path);
        ++checked;
    }
    EXPECT_GT(checked, 10);
}

TEST_F(ParallelDecode, ConformanceStreams) {
    const std::string dir = testing_support::ConformanceDir();
    if (dir.empty()) {
        ASSERT_FALSE(testing_support::ConformanceRequired()) << "conformance streams missing";
        GTEST_SKIP() << "no conformance streams here";
    }
    int checked = 0;
    for (const testing_support::ConformanceStream& row : testing_support::ReadConformanceManifest(dir)) {
        SCOPED_TRACE(row.path);
        ExpectSameCopies(dir + "/" + row.path);
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

// Streams of every kind, made with lame: each MPEG rate, mono, stereo and
// joint stereo, CBR and VBR, with and without the Info frame. Each holds about
// 350,000 samples, so that it spans several stretches at any rate.
struct StreamKind {
    long rate;
    const char* mode;     // lame's -m
    const char* bitRate;  // lame's rate options
    bool infoFrame;
};

std::vector<StreamKind> KindsAt(long rate) {
    const bool mpeg1 = rate >= 32000;
    std::vector<StreamKind> kinds;
    for (const char* mode : {"m", "s", "j"})
        for (const char* bitRate : {mpeg1 ? "-b 128 --cbr" : "-b 32 --cbr", "-V 5"})
            for (bool infoFrame : {true, false}) kinds.push_back({rate, mode, bitRate, infoFrame});
    return kinds;
}

class ParallelDecodeKinds : public ParallelDecode, public testing::WithParamInterface<long> {};

TEST_P(ParallelDecodeKinds, EveryKindAtThisRate) {
    const long rate = GetParam();
    const std::string wave = temp_.File("source.wav");
    const double seconds = 350000.0 / static_cast<double>(rate);
    const std::string make = "sox -n -r " + std::to_string(rate) + " -c 2 " + wave + " synth " +
                             std::to_string(seconds) + " pinknoise sine 440 vol 0.4 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    for (const StreamKind& kind : KindsAt(rate)) {
        const std::string mp3 = temp_.File("kind.mp3");
        const std::string encode = std::string("lame --quiet --resample ") +
                                   std::to_string(static_cast<double>(rate) / 1000.0) + " -m " + kind.mode + " " +
                                   kind.bitRate + (kind.infoFrame ? "" : " -t") + " " + wave + " " + mp3;
        ASSERT_EQ(std::system(encode.c_str()), 0) << encode;
        SCOPED_TRACE(encode);
        ExpectSame(mp3);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, ParallelDecodeKinds,
                         testing::Values(8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000));

// A decoder that cannot be made or fed, at any of the platform's calls (the
// driver's decoder and its format probe, each stretch, the tail, the reader's
// decoder), gives either the very output of a clean run or a failure with no
// file, on one thread and on several.
TEST_F(ParallelDecode, ADecoderFailingAtAnyCallGivesTheSameOutputOrAFailure) {
    const std::string source = Repeated("cbr128_plain.mp3", 10);
    for (const hardening::Engine& engine : hardening::kEngines) {
        SCOPED_TRACE(engine.name);
        const Result clean = Convert(engine, source, 1);
        ASSERT_EQ(clean.status, 0);
        for (int threads : {1, 4}) {
            for (winapi::DecoderCall call : {winapi::DecoderCall::New, winapi::DecoderCall::Feed}) {
                const std::int64_t before = winapi::DecoderCallsForTesting(call);
                ASSERT_EQ(Convert(engine, source, threads).output, clean.output);
                const std::int64_t calls = winapi::DecoderCallsForTesting(call) - before;
                int failures = 0;
                for (std::int64_t k = 0; k < calls; ++k) {
                    SCOPED_TRACE("call " + std::to_string(k) + " of " + std::to_string(calls) + " on " +
                                 std::to_string(threads) + " threads");
                    winapi::SetDecoderFaultForTesting(call, k);
                    const Result r = Convert(engine, source, threads);
                    winapi::SetDecoderFaultForTesting(call, -1);
                    if (r.status == 0) {
                        EXPECT_TRUE(r.output == clean.output) << r.output.size() << " against " << clean.output.size();
                    } else {
                        EXPECT_TRUE(r.output.empty());
                        ++failures;
                    }
                }
                if (calls > 0) {
                    EXPECT_GT(failures, 0);
                }
            }
        }
    }
}

// Threads in this process now.
int ProcessThreads() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return 0;
}

// Sixteen host threads converting at once share one budget of decoding
// workers, as many as the CPUs: the process never holds more than CPUs + 16 +
// 4 threads, and every output is the one a single thread gives.
TEST_F(ParallelDecode, HostThreadsShareOneWorkerBudget) {
    const std::string source = Repeated("cbr128_plain.mp3", 10);
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    const int cpus = CPU_COUNT(&set);
    for (const hardening::Engine& engine : hardening::kEngines) {
        SCOPED_TRACE(engine.name);
        const Result reference = Convert(engine, source, 1);
        ASSERT_EQ(reference.status, 0);
        winapi::SetParallelDecodingForTesting(-1, -1);
        constexpr int kHosts = 16;
        std::atomic<bool> running{true};
        int most = 0;
        std::thread watch([&] {
            while (running) {
                most = std::max(most, ProcessThreads());
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
        std::vector<std::thread> hosts;
        std::vector<Result> results(kHosts);
        for (int h = 0; h < kHosts; ++h)
            hosts.emplace_back([&, h] {
                const std::string output = temp_.File("host" + std::to_string(h) + ".wav");
                results[h].status = engine.convert(source.c_str(), output.c_str());
                results[h].output = testing_support::ReadBytes(output);
                std::remove(output.c_str());
            });
        for (std::thread& host : hosts) host.join();
        running = false;
        watch.join();
        EXPECT_LE(most, cpus + kHosts + 4);
        for (const Result& r : results) {
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(r.output == reference.output);
        }
    }
}

// A stop asked for while stretches are out on the workers ends the conversion
// with 431, removes the output, and leaves no thread or object behind.
TEST_F(ParallelDecode, StopDuringAParallelConversion) {
    const std::string source = Repeated("cbr128_plain.mp3", 60);
    for (const hardening::Engine& engine : hardening::kEngines) {
        SCOPED_TRACE(engine.name);
        winapi::SetParallelDecodingForTesting(4, 0);
        const std::string output = temp_.File("stopped.wav");
        std::uint16_t status = 0;
        std::atomic<bool> returned{false};
        std::thread conversion([&] {
            status = engine.convert(source.c_str(), output.c_str());
            returned = true;
        });
        // The conversion takes tens of milliseconds; the stop is asked for
        // again until it returns, since one asked before it starts is forgotten.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        while (!returned) {
            StopConversion();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        conversion.join();
        EXPECT_EQ(status, MP3WAVE_E_STOPPED);
        EXPECT_FALSE(testing_support::FileExists(output));
    }
}

}  // namespace
