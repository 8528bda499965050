// The frame locator: ID3v2 tag length, sync test, file size by path, and the
// byte walk to the first acceptable frame header.
#include "mp3/frame_locator.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "mp3/layer3_format.h"
#include "mp3_test_files.h"
#include "support/child_process.h"

namespace {

using mp3_test::Bytes;
using mp3_test::OpenForReading;
using mp3_test::Padded;
using mp3_test::Put;
using mp3wave::FindFirstFrameHeader;
using mp3wave::FrameSearchOutcome;

// Drives the search for the first acceptable frame header, and the helpers it rests on, with small
// files written for each case. Search writes the bytes to a new file, opens it, and hands both the
// handle and the path to FindFirstFrameHeader. Files with a wanted header often hold a second one
// of another sample rate, so the reported format shows which of the two was taken. The base class
// also compares the count of live platform objects before and after each test.
class FrameLocator : public mp3_test::WithFiles {
protected:
    mp3wave::FrameSearchResult Search(const Bytes& bytes) {
        const std::string path = Make(bytes);
        auto file = OpenForReading(path);
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function with
        // a result cannot do.
        EXPECT_TRUE(file);
        return FindFirstFrameHeader(file.get(), path.c_str());
    }
};

// The size bytes are summed in steps of 7 bits without masking, so 0x80 in the last byte equals 1
// in the one before: 128 + 10 = 138. All bits set give 255 * 2113665 + 20 = 538984595. In the
// short file with the footer flag the size reads 0, 1, 0, 0: 16384 + 20 = 16404.
TEST_F(FrameLocator, Id3TagLengthRows) {
    struct Row {
        const char* what;
        Bytes bytes;
        DWORD length;
    };
    const Row rows[] = {
        {"no tag", Padded({0xFF, 0xFB, 0x90, 0x64}, 100), 0},
        {"empty file", {}, 0},
        {"ID2 is no tag", Padded({'I', 'D', '2', 3, 0, 0, 0, 0, 2, 1}, 400), 0},
        {"size 2,1", Padded({'I', 'D', '3', 3, 0, 0, 0, 0, 2, 1}, 400), 267},
        {"footer flag", Padded({'I', 'D', '3', 3, 0, 0x10, 0, 0, 2, 1}, 400), 277},
        {"other flags", Padded({'I', 'D', '3', 3, 0, 0xEF, 0, 0, 2, 1}, 400), 267},
        {"version bytes ignored", Padded({'I', 'D', '3', 0xFF, 0xFF, 0, 0, 0, 2, 1}, 400), 267},
        {"byte 0x80 carries into the next group", Padded({'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0x80}, 400), 138},
        {"same as 00 00 01 00", Padded({'I', 'D', '3', 3, 0, 0, 0, 0, 1, 0}, 400), 138},
        {"all bits set, not masked", {'I', 'D', '3', 3, 0, 0x10, 0xFF, 0xFF, 0xFF, 0xFF}, 538984595},
        {"size past the end is kept", {'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}, 268435465},
        {"only ID3: missing bytes are zero", {'I', 'D', '3'}, 10},
        {"short with footer flag", {'I', 'D', '3', 4, 0, 0x10, 0, 1}, 16404},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = Make(row.bytes);
        auto file = OpenForReading(path);
        ASSERT_TRUE(file);
        EXPECT_EQ(mp3wave::GetId3TagLength(file.get()), row.length);
    }
}

TEST(IsFrameSync, FirstByteFfAndTopThreeBitsOfSecond) {
    const struct {
        std::uint8_t bytes[2];
        bool sync;
    } rows[] = {
        {{0xFF, 0xE0}, true},  {{0xFF, 0xFB}, true},
        {{0xFF, 0xFF}, true},  {{0xFF, 0xDF}, false},  // one of the three bits clear
        {{0xFE, 0xFF}, false}, {{0xE0, 0xFF}, false},  // bytes in the wrong order
    };
    for (const auto& row : rows) EXPECT_EQ(mp3wave::IsFrameSync(row.bytes), row.sync) << int{row.bytes[1]};
}

TEST_F(FrameLocator, QueryFileSize) {
    EXPECT_EQ(mp3wave::QueryFileSize(Make(Bytes(1234, 7)).c_str()), 1234u);
    EXPECT_EQ(mp3wave::QueryFileSize(Make({}).c_str()), 0u);
    EXPECT_EQ(mp3wave::QueryFileSize(dir_.File("missing.mp3").c_str()), 0u);
    EXPECT_EQ(mp3wave::QueryFileSize(nullptr), 0u);

    const std::string locked = Make(Bytes(10, 1));
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    const auto unreadable = testing_support::InChild([&] {
        // The braces evaluate left to right, so the size is asked for after DropRoot has run. The
        // child process keeps that change away from the other tests.
        return testing_support::ChildResults{testing_support::DropRoot(), mp3wave::QueryFileSize(locked.c_str())};
    });
    ASSERT_TRUE(unreadable);
    // Root can open a file of mode 0, so the size says something only where DropRoot reported
    // success.
    if ((*unreadable)[0]) {
        EXPECT_EQ((*unreadable)[1], 0);
    }
}

// MPEG-2 Layer III 96k mono at 16 kHz: told apart from the 44.1 kHz decoys.
constexpr std::initializer_list<std::uint8_t> kMono16k = {0xFF, 0xF3, 0xA8, 0xC4};
constexpr std::initializer_list<std::uint8_t> kStereo44k = {0xFF, 0xFB, 0x90, 0x64};

// 96 kbit/s is 96000 / 8 = 12000 bytes a second. The ASSERT leaves this helper before the format
// of a failed search is read.
void ExpectMono16k(const mp3wave::FrameSearchResult& result) {
    ASSERT_EQ(result.outcome, FrameSearchOutcome::Found);
    EXPECT_EQ(result.format.wfx.nSamplesPerSec, 16000u);
    EXPECT_EQ(result.format.wfx.nChannels, 1);
    EXPECT_EQ(result.format.wfx.nAvgBytesPerSec, 12000u);
}

// One header is enough: its frame would take 432 bytes, and only zeros stand at 432, so the search
// asks for no second header to confirm it.
TEST_F(FrameLocator, AcceptsTheHeaderAtOffsetZero) {
    Bytes bytes = Padded({}, 2000);
    Put(bytes, 0, kMono16k);
    Put(bytes, 500, kStereo44k);
    ExpectMono16k(Search(bytes));
}

// The refused header at 10 must neither be returned nor end the search. 0xF9 has layer bits 00 and
// 0xEB version bits 01, both reserved.
TEST_F(FrameLocator, PassesOverRefusedHeaders) {
    struct Row {
        const char* what;
        std::initializer_list<std::uint8_t> refused;
    };
    const Row rows[] = {
        {"free format", {0xFF, 0xFB, 0x00, 0x64}},
        {"bit-rate index 15", {0xFF, 0xFB, 0xF0, 0x64}},
        {"bit-rate index 15 with padding", {0xFF, 0xFB, 0xF2, 0x64}},
        {"reserved layer", {0xFF, 0xF9, 0x90, 0x6C}},
        {"reserved version", {0xFF, 0xEB, 0x90, 0x64}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes bytes = Padded({}, 300);
        Put(bytes, 10, row.refused);
        Put(bytes, 100, kMono16k);
        ExpectMono16k(Search(bytes));
    }
    // A refused header one byte before an accepted one: FF FF FB 90 64.
    Bytes overlap = Padded({0xFF}, 1);
    // Read from byte 0, the header is FF FF FB 90 with bit-rate index 15 and is refused. The
    // search must then move on by one byte; a step of four would miss the header at 1.
    Put(overlap, 1, kStereo44k);
    const auto result = Search(overlap);
    ASSERT_EQ(result.outcome, FrameSearchOutcome::Found);
    EXPECT_EQ(result.format.wfx.nSamplesPerSec, 44100u);
    EXPECT_EQ(result.format.wfx.nAvgBytesPerSec, 16000u);
}

TEST_F(FrameLocator, StartsBehindTheTagAndItsFooter) {
    // Tag of 20 bytes: T = 30 without the footer flag, 40 with it.
    Bytes tagged = Padded({'I', 'D', '3', 4, 0, 0x10, 0, 0, 0, 20}, 100);
    Put(tagged, 12, kStereo44k);  // inside the tag
    Put(tagged, 30, kStereo44k);  // inside the footer
    Put(tagged, 40, kMono16k);
    // A start at 30, without the footer's 10 bytes, would find the 44.1 kHz header there.
    ExpectMono16k(Search(tagged));
}

TEST_F(FrameLocator, NearTheEndOfTheFile) {
    // A sync in the last two bytes: the missing header bytes are zero, which
    // makes the bit-rate index 0.
    EXPECT_EQ(Search({0, 0, 0, 0, 0xFF, 0xFB}).outcome, FrameSearchOutcome::NoFrame);
    // Three bytes before the end: the fourth byte counts as zero (two channels).
    const auto last3 = Search({0, 0, 0, 0, 0xFF, 0xF3, 0xA8});
    ASSERT_EQ(last3.outcome, FrameSearchOutcome::Found);
    EXPECT_EQ(last3.format.wfx.nChannels, 2);
    EXPECT_EQ(last3.format.wfx.nSamplesPerSec, 16000u);
    // The shortest files.
    EXPECT_EQ(Search({0xFF}).outcome, FrameSearchOutcome::NoFrame);
    // The first three bytes settle whether a header is accepted; the fourth only gives the
    // channels here.
    EXPECT_EQ(Search({0xFF, 0xF3, 0xA8}).outcome, FrameSearchOutcome::Found);
}

TEST_F(FrameLocator, NoFrame) {
    struct Row {
        const char* what;
        Bytes bytes;
    };
    // Size bytes 7, 0x68 are 7 * 128 + 104 = 1000, so the header at 200 lies inside the tag and
    // must not be found.
    Bytes pastTheEnd = Padded({'I', 'D', '3', 3, 0, 0, 0, 0, 7, 0x68}, 500);  // T = 1010
    Put(pastTheEnd, 200, kStereo44k);
    // The would-be header serves as version, flags and first size byte: 0x90 holds the footer
    // flag, and 0x64 gives 100 * 2097152 + 20.
    Bytes shortTag = {'I', 'D', '3', 0xFF, 0xFB, 0x90, 0x64};  // T >= 10 beyond the end
    Bytes syncsOnly = Padded({}, 3000);
    // FF E0 passes the sync test but has the reserved layer. The loop condition keeps Put from
    // growing the buffer.
    for (std::size_t i = 0; i + 1 < syncsOnly.size(); i += 7) Put(syncsOnly, i, {0xFF, 0xE0});
    const Row rows[] = {
        {"no sync at all", Bytes(5000, 0x55)},
        {"only refused syncs", syncsOnly},
        {"tag pointing past the end", pastTheEnd},
        {"short file beginning with ID3", shortTag},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(Search(row.bytes).outcome, FrameSearchOutcome::NoFrame);
    }
}

// An empty file is unusable input, while a file of one byte is searched and gives NoFrame.
TEST_F(FrameLocator, InputUnusable) {
    EXPECT_EQ(Search({}).outcome, FrameSearchOutcome::InputUnusable);

    // The path cannot be opened a second time.
    const std::string path = Make(Padded(kStereo44k, 100));
    auto file = OpenForReading(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(FindFirstFrameHeader(file.get(), dir_.File("gone.mp3").c_str()).outcome,
              FrameSearchOutcome::InputUnusable);
}

// The second size is 4 GiB + 16. Cut to 32 bits it would be 16, a small file with a good header at
// its start, so the limit has to be tested on the full size.
TEST_F(FrameLocator, FileOfTwoGibibytesOrMoreIsUnusable) {
    // Sparse: a header at the start and at 2 GiB - 8, nothing else written.
    for (off_t size : {off_t{0x80000000LL}, off_t{0x100000010LL}}) {
        SCOPED_TRACE(size);
        const std::string path = dir_.File("large.mp3");
        ASSERT_TRUE(testing_support::WriteSparseFile(path, size, {0xFF, 0xFB, 0x90, 0x64}));
        auto file = OpenForReading(path);
        ASSERT_TRUE(file);
        EXPECT_EQ(FindFirstFrameHeader(file.get(), path.c_str()).outcome, FrameSearchOutcome::InputUnusable);
    }
}

}  // namespace
