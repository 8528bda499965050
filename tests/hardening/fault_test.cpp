// Faults of the file system around a conversion, through both engines: a full
// disk at each stage of the output, an output path that is a folder, sources
// that cannot be read, and sources that shrink or vanish while they are read.
// Whatever happens, a failure leaves no output file and every platform object
// is released.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engines.h"
#include "support/child_process.h"
#include "support/test_support.h"
#include "winapi/live_objects.h"

namespace {

using hardening::Engine;
using hardening::kEngines;
using testing_support::Bytes;
using testing_support::ChildResults;
using testing_support::DataPath;
using testing_support::FileExists;
using testing_support::InChild;
using testing_support::ParseWave;
using testing_support::ReadBytes;
using testing_support::TempDir;

std::vector<std::int16_t> PcmOf(const std::string& wavePath) {
    const auto wave = ParseWave(ReadBytes(wavePath));
    const auto* data = wave.Find("data");
    return wave.valid && data != nullptr ? testing_support::AsSamples(data->body) : std::vector<std::int16_t>{};
}

// ---- A full disk ------------------------------------------------------------

// The output of a complete conversion, to place the limits in.
struct Layout {
    std::int64_t size = 0;
    std::size_t factHeader = 0;  // offset of the "fact" chunk header, 0 without one
    std::size_t dataHeader = 0;  // offset of the "data" chunk header
};

Layout LayoutOf(const std::string& path) {
    Layout layout;
    const auto wave = ParseWave(ReadBytes(path));
    layout.size = testing_support::FileSize(path);
    if (const auto* fact = wave.Find("fact")) layout.factHeader = fact->offset - 8;
    if (const auto* data = wave.Find("data")) layout.dataHeader = data->offset - 8;
    return layout;
}

// Runs one conversion in a child whose files may not grow past `limit` bytes:
// its status, whether the output exists afterwards, and the change in live
// platform objects.
ChildResults ConvertWithLimit(const Engine& engine, const std::string& source, const std::string& output,
                              std::int64_t limit) {
    auto results = InChild([&]() -> ChildResults {
        if (!testing_support::LimitFileSize(static_cast<rlim_t>(limit))) return {-1, -1, -1};
        const std::int64_t live = winapi::LiveCountAll();
        const std::uint16_t status = engine.convert(source.c_str(), output.c_str());
        return {status, FileExists(output) ? 1 : 0, winapi::LiveCountAll() - live};
    });
    return results.value_or(ChildResults{-2, -2, -2});
}

TEST(FullDisk, EveryStageOfTheOutputFailsWithItsStatusAndLeavesNoFile) {
    TempDir dir;
    const std::string source = DataPath("cbr128_tagged.mp3");
    const std::string output = dir.File("out.wav");
    // The head is buffered and written when a chunk of it is closed, so a
    // limit inside it surfaces at one of the head's steps.
    const std::vector<std::int64_t> headStatuses = {MP3WAVE_E_RIFF_CREATE, MP3WAVE_E_FMT_CREATE,  MP3WAVE_E_FMT_WRITE,
                                                    MP3WAVE_E_FMT_CLOSE,   MP3WAVE_E_FACT_CREATE, MP3WAVE_E_FACT_WRITE,
                                                    MP3WAVE_E_FACT_CLOSE,  MP3WAVE_E_DATA_CREATE};
    for (const Engine& engine : kEngines) {
        SCOPED_TRACE(engine.name);
        ASSERT_EQ(engine.convert(source.c_str(), output.c_str()), MP3WAVE_OK);
        const Layout layout = LayoutOf(output);
        const Bytes complete = ReadBytes(output);
        ASSERT_GT(layout.dataHeader, 0u);

        struct Case {
            const char* where;
            std::int64_t limit;
            std::vector<std::int64_t> statuses;
        };
        std::vector<Case> cases = {
            {"nothing fits", 0, headStatuses},
            {"inside the RIFF header", 6, headStatuses},
            {"inside the fmt chunk", 12 + 8 + 4, headStatuses},
            {"inside the data chunk header", static_cast<std::int64_t>(layout.dataHeader) + 4, {MP3WAVE_E_PCM_WRITE}},
            {"in the data", (static_cast<std::int64_t>(layout.dataHeader) + layout.size) / 2, {MP3WAVE_E_PCM_WRITE}},
            // Room for all but the last byte: it goes out with the last PCM
            // bytes, or as "data" is closed when they were still buffered.
            {"at the final ascent", layout.size - 1, {MP3WAVE_E_PCM_WRITE, MP3WAVE_E_DATA_CLOSE}},
        };
        if (engine.writesFact)
            cases.push_back({"inside the fact chunk", static_cast<std::int64_t>(layout.factHeader) + 6, headStatuses});
        for (const Case& c : cases) {
            SCOPED_TRACE(c.where);
            testing_support::WriteText(output, "old content");
            const ChildResults r = ConvertWithLimit(engine, source, output, c.limit);
            ASSERT_EQ(r.size(), 3u);
            EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), r[0]), c.statuses.end()) << "status " << r[0];
            EXPECT_EQ(r[1], 0) << "the output was left behind";
            EXPECT_EQ(r[2], 0) << "platform objects were left alive";
        }

        SCOPED_TRACE("a limit of exactly the file's size");
        const ChildResults fits = ConvertWithLimit(engine, source, output, layout.size);
        ASSERT_EQ(fits.size(), 3u);
        EXPECT_EQ(fits[0], MP3WAVE_OK);
        EXPECT_TRUE(ReadBytes(output) == complete);
    }
}

// ---- Paths that cannot serve ----------------------------------------------------

TEST(UnusablePaths, AnOutputPathThatIsAFolderIsRefusedAndTheFolderKept) {
    TempDir dir;
    const std::string folder = dir.File("out.wav");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    testing_support::WriteText(folder + "/inside.txt", "kept");
    for (const Engine& engine : kEngines) {
        SCOPED_TRACE(engine.name);
        EXPECT_EQ(engine.convert(DataPath("cbr128_plain.mp3").c_str(), folder.c_str()), MP3WAVE_E_OUTPUT);
        EXPECT_TRUE(FileExists(folder + "/inside.txt"));
        EXPECT_EQ(engine.convert(DataPath("cbr128_plain.mp3").c_str(), dir.File("missing/out.wav").c_str()),
                  MP3WAVE_E_OUTPUT);
    }
}

TEST(UnusablePaths, AnOutputPathThatNamesTheSourceLeavesTheSourceIntact) {
    TempDir dir;
    const std::string source = dir.File("source.mp3");
    const Bytes original = ReadBytes(DataPath("cbr128_plain.mp3"));
    testing_support::WriteBytes(source, original);
    ASSERT_EQ(symlink(source.c_str(), dir.File("link.wav").c_str()), 0);
    for (const Engine& engine : kEngines) {
        SCOPED_TRACE(engine.name);
        for (const std::string& output : {source, dir.File("link.wav")}) {
            SCOPED_TRACE(output);
            // The open source refuses a writer: the conversion cannot empty it.
            EXPECT_EQ(engine.convert(source.c_str(), output.c_str()), MP3WAVE_E_OUTPUT);
            EXPECT_TRUE(ReadBytes(source) == original);
        }
    }
}

TEST(UnusablePaths, SourcesThatCannotBeReadCreateNoOutput) {
    TempDir dir;
    // Reachable by the unprivileged child.
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    const std::string locked = dir.File("locked.mp3");
    testing_support::WriteBytes(locked, ReadBytes(DataPath("cbr128_plain.mp3")));
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    const std::string folder = dir.File("folder.mp3");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // List files for the media runtime: one that cannot be read, and a
    // readable one that names the unreadable source after a good file.
    const std::string lockedList = dir.File("locked.txt");
    testing_support::WriteText(lockedList, DataPath("cbr128_plain.mp3") + "\n");
    ASSERT_EQ(chmod(lockedList.c_str(), 0), 0);
    const std::string listNamingLocked = dir.File("names_locked.txt");
    testing_support::WriteText(listNamingLocked, DataPath("cbr128_plain.mp3") + "\n" + locked + "\n");
    ASSERT_EQ(chmod(listNamingLocked.c_str(), 0666), 0);
    const std::string output = dir.File("out.wav");

    for (const Engine& engine : kEngines) {
        SCOPED_TRACE(engine.name);
        std::vector<std::string> sources = {locked, folder};
        if (!engine.writesFact) sources.insert(sources.end(), {"@" + lockedList, "@" + listNamingLocked});
        auto results = InChild([&]() -> ChildResults {
            if (!testing_support::DropRoot()) return {-1};
            const std::int64_t live = winapi::LiveCountAll();
            ChildResults r;
            for (const std::string& source : sources) {
                r.push_back(engine.convert(source.c_str(), output.c_str()));
                r.push_back(FileExists(output) ? 1 : 0);
            }
            r.push_back(winapi::LiveCountAll() - live);
            return r;
        });
        ASSERT_TRUE(results.has_value());
        ASSERT_EQ(results->size(), sources.size() * 2 + 1) << "the child could not give up root rights";
        for (std::size_t i = 0; i < sources.size(); ++i) {
            SCOPED_TRACE(sources[i]);
            EXPECT_EQ((*results)[2 * i], engine.unopenedSource);
            EXPECT_EQ((*results)[2 * i + 1], 0) << "an output was created";
        }
        EXPECT_EQ(results->back(), 0) << "platform objects were left alive";
    }
}

TEST(UnusablePaths, NamedPipesAsSourceOrOutputDoNotBlock) {
    // Nobody writes into or reads from the pipes: an open that waits for a
    // partner would never return. The child gives up after a few seconds.
    TempDir dir;
    const std::string pipe = dir.File("pipe.mp3");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    const std::string output = dir.File("out.wav");
    for (const Engine& engine : kEngines) {
        SCOPED_TRACE(engine.name);
        auto results = InChild([&]() -> ChildResults {
            alarm(10);
            const std::uint16_t fromPipe = engine.convert(pipe.c_str(), output.c_str());
            const bool created = FileExists(output);
            const std::uint16_t intoPipe = engine.convert(DataPath("cbr128_plain.mp3").c_str(), pipe.c_str());
            return {fromPipe, created, intoPipe};
        });
        ASSERT_TRUE(results.has_value()) << "a conversion blocked on a named pipe";
        EXPECT_EQ((*results)[0], engine.unopenedSource);
        EXPECT_EQ((*results)[1], 0);
        EXPECT_EQ((*results)[2], MP3WAVE_E_OUTPUT);
        struct stat st {};
        EXPECT_TRUE(stat(pipe.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << "the pipe was removed";
    }
}

// ---- Sources that change while they are converted ----------------------------------

// Runs `change` once the conversion has published progress of its own (the
// output exists and at least one block or sample is done), on the conversion's
// own thread at its next look for a stop request, so that the change falls
// inside the conversion however loaded the machine is; and stops a conversion
// that is still running after a generous deadline, so that a hang fails the
// test instead of blocking it.
struct Outcome {
    std::uint16_t status = 0;
    bool changed = false;
    bool hung = false;
};

template <typename Change>
class ChangingControl final : public mp3wave::ConversionControl {
public:
    ChangingControl(const std::string& output, Change change) : output_(output), change_(change) {}
    void ClearStopRequest() noexcept override { stop_.store(false); }
    bool IsStopRequested() const noexcept override {
        if (!changed_.load() && progress_.load() > 0 && FileExists(output_)) {
            change_();
            changed_.store(true);
        }
        return stop_.load();
    }
    void PublishProgress(std::uint16_t percent) noexcept override { progress_.store(percent); }
    void RequestStop() { stop_.store(true); }
    bool changed() const { return changed_.load(); }

private:
    const std::string& output_;
    Change change_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint16_t> progress_{0};
    mutable std::atomic<bool> changed_{false};
};

template <typename Change>
Outcome ConvertWhile(const Engine& engine, const std::string& source, const std::string& output, Change change) {
    ChangingControl<Change> control(output, change);
    std::atomic<bool> done{false};
    Outcome outcome;
    std::thread watcher([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done.load()) {
            if (std::chrono::steady_clock::now() > deadline) {
                outcome.hung = true;
                control.RequestStop();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    outcome.status = engine.convertWith(source.c_str(), output.c_str(), control);
    done.store(true);
    watcher.join();
    outcome.changed = control.changed();
    return outcome;
}

// Eight copies of a tag-free file: long enough for many blocks and samples.
Bytes LongSource() {
    const Bytes once = ReadBytes(DataPath("cbr128_plain.mp3"));
    Bytes all;
    for (int i = 0; i < 8; ++i) all.insert(all.end(), once.begin(), once.end());
    return all;
}

TEST(ChangingSource, ASourceThatShrinksGivesAFailureOrTheDecodeOfWhatWasRead) {
    TempDir dir;
    const Bytes whole = LongSource();
    // Cut well before the end, and inside the last 64 KiB, which a reader
    // that trusts the size it measured at the start asks for in one piece.
    for (const std::size_t kept : {whole.size() * 6 / 10, whole.size() - 1000})
        for (const Engine& engine : kEngines) {
            SCOPED_TRACE(engine.name);
            SCOPED_TRACE("kept " + std::to_string(kept) + " of " + std::to_string(whole.size()) + " bytes");
            const std::string shorter = dir.File("shorter.mp3");
            testing_support::WriteBytes(shorter,
                                        Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(kept)));
            const auto shorterDecode = testing_support::DecodeReference(shorter).samples;
            const std::string source = dir.File("source.mp3");
            const std::string output = dir.File("out.wav");
            testing_support::WriteBytes(source, whole);
            const auto fullDecode = testing_support::DecodeReference(source).samples;
            const Outcome outcome = ConvertWhile(engine, source, output,
                                                 [&] { ASSERT_EQ(truncate(source.c_str(), kept), 0); });
            EXPECT_FALSE(outcome.hung) << "the conversion did not end by itself";
            if (outcome.status == MP3WAVE_OK) {
                // The decode of the bytes read: at least what was left, and as
                // much as was read ahead before the file shrank, up to the whole.
                const auto pcm = PcmOf(output);
                const bool prefixOfWhole = pcm.size() <= fullDecode.size() &&
                                           std::equal(pcm.begin(), pcm.end(), fullDecode.begin());
                EXPECT_TRUE(prefixOfWhole && pcm.size() >= shorterDecode.size())
                    << pcm.size() << " samples; the shorter file gives " << shorterDecode.size() << ", the whole "
                    << fullDecode.size();
            } else {
                EXPECT_FALSE(FileExists(output)) << "status " << outcome.status << " left the output behind";
                EXPECT_NE(outcome.status, MP3WAVE_E_STOPPED);
            }
            EXPECT_TRUE(outcome.changed);
        }
}

TEST(ChangingSource, ASourceThatVanishesIsStillReadWhole) {
    TempDir dir;
    const Bytes whole = LongSource();
    for (const Engine& engine : kEngines) {
        SCOPED_TRACE(engine.name);
        const std::string source = dir.File("source.mp3");
        const std::string output = dir.File("out.wav");
        testing_support::WriteBytes(source, whole);
        const auto fullDecode = testing_support::DecodeReference(source).samples;
        const Outcome outcome = ConvertWhile(engine, source, output, [&] { ASSERT_EQ(unlink(source.c_str()), 0); });
        EXPECT_FALSE(outcome.hung);
        EXPECT_TRUE(outcome.changed);
        // The open file stays readable after its name is gone.
        ASSERT_EQ(outcome.status, MP3WAVE_OK);
        EXPECT_TRUE(PcmOf(output) == fullDecode);
    }
}

}  // namespace
