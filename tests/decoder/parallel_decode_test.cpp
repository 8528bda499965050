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

// Layer II keeps no reservoir: each stretch's lead-in is exact from its first
// frame. ffmpeg's encoder at 22.05 and 44.1 kHz, mono and stereo, 800 frames.
TEST_F(ParallelDecode, LayerTwoStreams) {
    for (const char* format : {"-r 44100 -c 2", "-r 22050 -c 1"}) {
        SCOPED_TRACE(format);
        const std::string wave = temp_.File("l2.wav"), mp2 = temp_.File("l2.mp2");
        const std::string make = std::string("sox -n ") + format + " " + wave +
                                 " synth 21 pinknoise sine 440 vol 0.4 2>/dev/null && ffmpeg -loglevel error -y -i " +
                                 wave + " -c:a mp2 -b:a 160k -f mp2 " + mp2;
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        ExpectSame(mp2);
        const winapi::ParallelDecodingCounts before = winapi::ParallelDecodingCountsForTesting();
        EXPECT_EQ(Convert(hardening::kEngines[0], mp2, 8).status, 0);
        EXPECT_GE(winapi::ParallelDecodingCountsForTesting().stretches - before.stretches, 2);
    }
}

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

int ProcessorsHere() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// A CBR lame stream of about `frames` frames, split into its Info frame and
// its audio frames, for streams whose damage or change of rate falls where the
// parallel path has engaged.
struct SplitStream {
    bool mpeg1 = true;
    int channels = 2;
    Bytes head;  // the Info frame
    std::vector<Bytes> frames;
};

// Bytes of the MPEG-1 or MPEG-2 Layer III frame whose header `p` starts, or 0.
std::size_t Layer3FrameBytes(const std::uint8_t* p, std::size_t available) {
    static const int kMpeg1Rates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kMpeg2Rates[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const long kSampling[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};
    if (available < 4 || p[0] != 0xFF || (p[1] & 0xF6) != 0xF2) return 0;
    const bool mpeg1 = (p[1] & 0x08) != 0;
    const int bitIndex = p[2] >> 4, rateIndex = (p[2] >> 2) & 3;
    if (bitIndex == 0 || bitIndex == 15 || rateIndex == 3) return 0;
    const long bits = 1000L * (mpeg1 ? kMpeg1Rates : kMpeg2Rates)[bitIndex - 1];
    return static_cast<std::size_t>((mpeg1 ? 144 : 72) * bits / kSampling[mpeg1][rateIndex] + ((p[2] >> 1) & 1));
}

SplitStream EncodeSplit(const testing_support::TempDir& temp, long rate, int channels, int bitRate, int frames) {
    SplitStream split;
    split.mpeg1 = rate >= 32000;
    split.channels = channels;
    const std::string wave = temp.File("split.wav"), mp3 = temp.File("split.mp3");
    const double seconds = frames * (split.mpeg1 ? 1152.0 : 576.0) / static_cast<double>(rate);
    const std::string make = "sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " " + wave +
                             " synth " + std::to_string(seconds) + " pinknoise sine 440 vol 0.4 2>/dev/null && " +
                             "lame --quiet --cbr -b " + std::to_string(bitRate) + " -m " +
                             (channels == 1 ? "m " : "j ") + wave + " " + mp3;
    EXPECT_EQ(std::system(make.c_str()), 0) << make;
    const Bytes whole = testing_support::ReadBytes(mp3);
    for (std::size_t at = 0; at < whole.size();) {
        const std::size_t size = Layer3FrameBytes(whole.data() + at, whole.size() - at);
        if (size == 0 || at + size > whole.size()) break;
        Bytes frame(whole.begin() + static_cast<std::ptrdiff_t>(at),
                    whole.begin() + static_cast<std::ptrdiff_t>(at + size));
        if (at == 0)
            split.head = std::move(frame);
        else
            split.frames.push_back(std::move(frame));
        at += size;
    }
    return split;
}

// Side information that libmpg123 rejects: the first granule's first channel
// switches windows with block type 0. The frame decodes as silence.
void Reject(Bytes& frame, const SplitStream& kind) {
    const int before = kind.mpeg1 ? (kind.channels == 1 ? 18 : 20) : (kind.channels == 1 ? 9 : 10);
    const int flag = before + 12 + 9 + 8 + (kind.mpeg1 ? 4 : 9);
    auto set = [&](int bit, bool on) {
        std::uint8_t& b = frame[4 + static_cast<std::size_t>(bit / 8)];
        const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (bit % 8));
        b = static_cast<std::uint8_t>(on ? (b | mask) : (b & ~mask));
    };
    set(flag, true);
    set(flag + 1, false);
    set(flag + 2, false);
}

// Where the parallel path goes on a stream: the tail (one decoder for the rest)
// fed from the stream's first frame or from a later multiple of 512, or none.
enum class TailStart { None, FirstFrame, On512 };

// A stream of 1,300 frames of 418 bytes with a rejected frame, a break (bytes
// that are no frame) or frames of another rate from some frame on (-1: none).
// The codec engine offers its first 64 KiB before the parallel path engages,
// the media engine its first 256 KiB (frame 627): a break within those leaves
// the stream to one decoder.
struct PathCase {
    const char* what;
    int rejectAt;
    int breakAt;
    int otherRateFrom;
    bool takeOver;       // a stretch meets the rejected frame and leads to the tail
    TailStart tail;      // the tail's first frame fed
    bool mediaDeclines;  // the media engine decodes it on one thread
};

const PathCase kPathCases[] = {
    {"rejected frame in the first stretch", 40, -1, -1, true, TailStart::None, false},
    {"rejected frame in the middle, tail from the first frame", 400, -1, -1, true, TailStart::FirstFrame, false},
    {"rejected frame in the middle, tail from frame 512", 1000, -1, -1, true, TailStart::On512, false},
    {"rate change in the middle, tail from the first frame", -1, -1, 400, false, TailStart::FirstFrame, true},
    {"rate change in the middle, tail from frame 512", -1, -1, 700, false, TailStart::On512, false},
    {"break, then a rejected frame in the tail", 900, 450, -1, false, TailStart::FirstFrame, true},
    {"break, then a rate change in the tail", -1, 450, 900, false, TailStart::FirstFrame, true},
    {"break past 512, then a rejected frame and a rate change in the tail", 1000, 650, 1100, false, TailStart::On512,
     false},
};

// MPEG-1 at 44.1 kHz (stretches of 96 or 192 frames) and MPEG-2 at 22.05 kHz
// (192 or 384), both at 128 kbit/s, with frames of 48 and 16 kHz.
struct PathKind {
    long rate;
    int channels;
    long otherRate;
};

class ParallelDecodePaths : public ParallelDecode, public testing::WithParamInterface<PathKind> {};

TEST_P(ParallelDecodePaths, DamageAndRateChangesAfterTheParallelPathEngaged) {
    const PathKind kind = GetParam();
    const SplitStream stream = EncodeSplit(temp_, kind.rate, kind.channels, 128, 1300);
    const SplitStream other = EncodeSplit(temp_, kind.otherRate, kind.channels, 128, 1300);
    ASSERT_GT(stream.frames.size(), 1200u);
    ASSERT_GT(other.frames.size(), 1200u);
    for (const PathCase& c : kPathCases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = stream.head;
        for (int i = 0; i < static_cast<int>(stream.frames.size()); ++i) {
            Bytes frame = c.otherRateFrom >= 0 && i >= c.otherRateFrom ? other.frames[static_cast<std::size_t>(i)]
                                                                       : stream.frames[static_cast<std::size_t>(i)];
            if (i == c.rejectAt) Reject(frame, stream);
            if (i == c.breakAt) bytes.insert(bytes.end(), 700, 0);
            bytes.insert(bytes.end(), frame.begin(), frame.end());
        }
        const std::string source = temp_.File("paths.mp3");
        testing_support::WriteBytes(source, bytes);
        ExpectSame(source);
        // The parallel path ran as the case says: several stretches, a stretch
        // that led to the tail, the tail's first frame.
        for (const hardening::Engine& engine : hardening::kEngines) {
            SCOPED_TRACE(engine.name);
            const bool declines = c.mediaDeclines && !engine.writesFact;
            for (int threads : {2, 8}) {
                SCOPED_TRACE(std::to_string(threads) + " threads");
                const winapi::ParallelDecodingCounts before = winapi::ParallelDecodingCountsForTesting();
                EXPECT_EQ(Convert(engine, source, threads).status, 0);
                const winapi::ParallelDecodingCounts after = winapi::ParallelDecodingCountsForTesting();
                if (declines) {
                    EXPECT_EQ(after.stretches, before.stretches);
                    continue;
                }
                // A stretch that meets a rejected frame in the first stretch
                // may lead to the tail before the next stretch is handed out.
                const int fewestStretches = c.rejectAt >= 0 && c.rejectAt < 96 ? 1 : 2;
                EXPECT_GE(after.stretches - before.stretches, fewestStretches);
                EXPECT_EQ(after.takeOvers - before.takeOvers, c.takeOver ? 1 : 0);
                EXPECT_EQ(after.tailsFromFirstFrame - before.tailsFromFirstFrame,
                          c.tail == TailStart::FirstFrame ? 1 : 0);
                EXPECT_EQ(after.tailsOn512 - before.tailsOn512, c.tail == TailStart::On512 ? 1 : 0);
                EXPECT_EQ(after.tailsOff512, before.tailsOff512);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ParallelDecodePaths,
                         testing::Values(PathKind{44100, 2, 48000}, PathKind{22050, 1, 16000}),
                         [](const testing::TestParamInfo<PathKind>& kind) {
                             return "Rate" + std::to_string(kind.param.rate);
                         });

// MP3WAVE_THREADS, read at each conversion: unset or not a number leaves the
// CPUs' count, 1 or 0 decodes on one thread, 2 in parallel; the same bytes each
// time.
TEST_F(ParallelDecode, ThreadsFromTheEnvironment) {
    const std::string source = Repeated("cbr128_plain.mp3", 10);
    const char* saved = std::getenv("MP3WAVE_THREADS");
    const std::string restore = saved != nullptr ? saved : "";
    struct Setting {
        const char* value;  // null: unset
        bool parallel;
    };
    const Setting settings[] = {{nullptr, true}, {"1", false}, {"0", false}, {"2", true},
                                {"many", true},  {"2x", true}, {"", true}};
    for (const hardening::Engine& engine : hardening::kEngines) {
        SCOPED_TRACE(engine.name);
        const Result reference = Convert(engine, source, 1);
        ASSERT_EQ(reference.status, 0);
        for (const Setting& setting : settings) {
            SCOPED_TRACE(setting.value != nullptr ? setting.value : "(unset)");
            if (setting.value != nullptr)
                setenv("MP3WAVE_THREADS", setting.value, 1);
            else
                unsetenv("MP3WAVE_THREADS");
            winapi::SetParallelDecodingForTesting(-1, -1);
            const winapi::ParallelDecodingCounts before = winapi::ParallelDecodingCountsForTesting();
            const std::string output = temp_.File("env.wav");
            EXPECT_EQ(engine.convert(source.c_str(), output.c_str()), 0);
            EXPECT_TRUE(testing_support::ReadBytes(output) == reference.output);
            std::remove(output.c_str());
            const std::int64_t stretches = winapi::ParallelDecodingCountsForTesting().stretches - before.stretches;
            if (!setting.parallel) {
                EXPECT_EQ(stretches, 0);
            } else if (ProcessorsHere() >= 2) {
                EXPECT_GE(stretches, 2);
            }
        }
    }
    if (saved != nullptr)
        setenv("MP3WAVE_THREADS", restore.c_str(), 1);
    else
        unsetenv("MP3WAVE_THREADS");
}

// The self-check that runs before the first stream a process decodes in
// parallel: it passes here, and where a rule is broken for it the process
// decodes on one thread from then on, with the same bytes.
TEST_F(ParallelDecode, ASelfCheckThatFailsLeavesDecodingToOneThread) {
    const std::string source = Repeated("cbr128_plain.mp3", 10);
    for (const hardening::Engine& engine : hardening::kEngines) {
        SCOPED_TRACE(engine.name);
        const Result reference = Convert(engine, source, 1);
        ASSERT_EQ(reference.status, 0);
        for (bool brokenRule : {false, true, false}) {
            SCOPED_TRACE(brokenRule ? "rule broken" : "rules kept");
            winapi::RerunParallelSelfCheckForTesting(brokenRule);
            for (int conversion = 0; conversion < 2; ++conversion) {
                const std::int64_t before = winapi::ParallelDecodingCountsForTesting().stretches;
                const Result r = Convert(engine, source, 4);
                EXPECT_EQ(r.status, 0);
                EXPECT_TRUE(r.output == reference.output);
                const std::int64_t stretches = winapi::ParallelDecodingCountsForTesting().stretches - before;
                if (brokenRule) {
                    EXPECT_EQ(stretches, 0);
                } else {
                    EXPECT_GE(stretches, 2);
                }
            }
        }
    }
    winapi::RerunParallelSelfCheckForTesting(false);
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
// a few threads, and every output is the one a single thread gives.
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
        // The process's self-check runs at its first parallel stream: let it
        // run before counting.
        const std::string warmUp = temp_.File("warm-up.wav");
        ASSERT_EQ(engine.convert(source.c_str(), warmUp.c_str()), 0);
        std::remove(warmUp.c_str());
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
        // The main thread and the watcher besides, and a few workers of
        // streams just ended: a joined thread stays in the kernel's count
        // until it is reaped, while the budget it held is already taken again.
        EXPECT_LE(most, cpus + kHosts + 2 + 4);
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
        // The stop is asked for once the first stretch is cut, and again
        // until the conversion returns, since one asked before it starts is
        // forgotten. Waiting for the cut, not for a time, keeps a slow build
        // on a loaded machine from stopping the conversion before it.
        bool stretchesWereOut = false;
        for (int attempt = 0; attempt < 3 && !stretchesWereOut; ++attempt) {
            const std::int64_t stretchesBefore = winapi::ParallelDecodingCountsForTesting().stretches;
            const std::string output = temp_.File("stopped.wav");
            std::uint16_t status = 0;
            std::atomic<bool> returned{false};
            std::thread conversion([&] {
                status = engine.convert(source.c_str(), output.c_str());
                returned = true;
            });
            while (!returned && winapi::ParallelDecodingCountsForTesting().stretches == stretchesBefore)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            while (!returned) {
                StopConversion();
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            conversion.join();
            EXPECT_EQ(status, MP3WAVE_E_STOPPED);
            EXPECT_FALSE(testing_support::FileExists(output));
            stretchesWereOut = winapi::ParallelDecodingCountsForTesting().stretches > stretchesBefore;
        }
        EXPECT_TRUE(stretchesWereOut);
    }
}

}  // namespace
