// The duration and bit-rate estimates: their header test, their rows over
// files made here, and real files from tests/data.
#include "mp3/estimates.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "mp3_test_files.h"

namespace {

using mp3_test::Bytes;
using mp3_test::Padded;
using mp3_test::Put;
using mp3wave::DecodeFrameHeader;
using mp3wave::GetBitRateOfMp3File;
using mp3wave::GetLengthOfMp3File;
using testing_support::TempDir;

// The four bytes of `header`, most significant first: the order of the file.
struct FileOrder {
    explicit FileOrder(std::uint32_t header)
        : bytes{std::uint8_t(header >> 24), std::uint8_t(header >> 16), std::uint8_t(header >> 8),
                std::uint8_t(header)} {}
    std::uint8_t bytes[4];
};

TEST(DecodeFrameHeader, Rows) {
    struct Row {
        std::uint32_t header;
        bool accepted;
        std::uint32_t kbps, rate, length;
    };
    const Row rows[] = {
        {0xFFFB9064, true, 128, 44100, 417},  // MPEG-1 Layer III
        {0xFFFB9264, true, 128, 44100, 418},  // with padding
        {0xFFFA9064, true, 128, 44100, 417},  // with CRC
        {0xFFF3A8C4, true, 96, 16000, 864},   // MPEG-2 Layer III: 144000 too
        {0xFFE318C0, true, 8, 8000, 144},     // MPEG-2.5 Layer III
        {0xFFFD7444, true, 112, 48000, 336},  // MPEG-1 Layer II
        {0xFFFFE0C0, true, 448, 44100, 484},  // MPEG-1 Layer I: (12000 × kbps ÷ rate + P) × 4
        {0xFFFFE2C0, true, 448, 44100, 488},  // Layer I with padding
        {0xFFF79000, true, 144, 22050, 312},  // MPEG-2 Layer I
        {0xFFFB9C64, false, 0, 0, 0},         // reserved sampling rate
        {0xFFFB0064, false, 0, 0, 0},         // free format
        {0xFFFBF064, false, 0, 0, 0},         // bit-rate index 15
        {0xFFFBF264, false, 0, 0, 0},         // bit-rate index 15, padding
        {0xFFF9906C, false, 0, 0, 0},         // reserved layer
        {0xFFEB9064, false, 0, 0, 0},         // reserved version
        {0xFFDB9064, false, 0, 0, 0},         // one sync bit clear
        {0x6490FBFF, false, 0, 0, 0},         // the bytes in the wrong order
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.header);
        mp3wave::FrameHeaderInfo info{1, 2, 3};
        ASSERT_EQ(DecodeFrameHeader(FileOrder(row.header).bytes, &info), row.accepted);
        if (!row.accepted) {
            EXPECT_EQ(info.kbps, 1u) << "left alone";
            continue;
        }
        EXPECT_EQ(info.kbps, row.kbps);
        EXPECT_EQ(info.sampleRate, row.rate);
        EXPECT_EQ(info.frameLength, row.length);
    }
}

// A 4096-byte ID3v2 tag (size field 4086) whose body is `body`, zero-padded.
Bytes Tag4096(Bytes body = {}) {
    Bytes tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 31, 118};
    tag.insert(tag.end(), body.begin(), body.end());
    return Padded(tag, 4096);
}

class Estimates : public mp3_test::WithFiles {};

TEST_F(Estimates, Rows) {
    struct Row {
        const char* what;
        Bytes bytes;
        std::uint32_t durationMs;
        std::uint32_t kbps;
    };
    Bytes tagged = Tag4096();
    Put(tagged, 4096, {0xFF, 0xFB, 0x90, 0x64});
    tagged = Padded(tagged, 5000000);
    // UTF-16 text frames begin with FF FE, which passes the header test
    // (MPEG-1 Layer I); the scans start behind the tag.
    Bytes utf16 = Tag4096({'T', 'I', 'T', '2', 0, 0, 0, 11, 0, 0, 1, 0xFF, 0xFE, 'T', 0, 'i', 0, 't', 0});
    Put(utf16, 4096, {0xFF, 0xFB, 0x90, 0x64});
    utf16 = Padded(utf16, 5000000);
    Bytes skipped = Padded({0xFF, 0xFB, 0xF0, 0x64, 0xFF, 0xFB, 0xF2, 0x64, 0xFF, 0xFB, 0x90, 0x64}, 1000008);
    Bytes reservedRate = Padded({0xFF, 0xFB, 0x9C, 0x64, 0xFF, 0xF3, 0xA8, 0xC4}, 500004);
    Bytes lastFour = Padded({}, 96);
    Put(lastFour, 96, {0xFF, 0xFB, 0x90, 0x64});
    Bytes lastProbed = Padded({}, 95);
    Put(lastProbed, 95, {0xFF, 0xFB, 0x90, 0x64, 0});
    Bytes tagToTheEnd = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 86};  // T = 96 = n - 4
    Put(tagToTheEnd, 20, {0xFF, 0xFB, 0x90, 0x64});
    tagToTheEnd = Padded(tagToTheEnd, 100);
    Bytes tagNearTheEnd = tagToTheEnd;
    tagNearTheEnd[9] = 85;  // T = 95: the last probed position
    Put(tagNearTheEnd, 95, {0xFF, 0xFB, 0x90, 0x64});

    const Row rows[] = {
        {"MPEG-1 Layer III", Padded({0xFF, 0xFB, 0x90, 0x64}, 1000000), 61898, 128},
        {"padding bit", Padded({0xFF, 0xFB, 0x92, 0x64}, 1000000), 61890, 128},
        {"MPEG-2 Layer III", Padded({0xFF, 0xF3, 0xA8, 0xC4}, 500000), 41472, 96},
        {"MPEG-2.5 Layer III", Padded({0xFF, 0xE3, 0x18, 0xC0}, 100000), 97200, 8},
        {"MPEG-1 Layer I", Padded({0xFF, 0xFF, 0xE0, 0xC0}, 100000), 1763, 448},
        {"behind a tag", tagged, 309257, 128},
        {"UTF-16 text in the tag", utf16, 309257, 128},
        {"bit-rate index 15 passed over", skipped, 61898, 128},
        {"reserved sampling rate refused", reservedRate, 41472, 96},
        {"header in the last four bytes only", lastFour, 0, 0},
        {"header at the last probed position", lastProbed, 0, 128},
        {"tag reaching to n - 4", tagToTheEnd, 0, 0},
        {"tag reaching to n - 5", tagNearTheEnd, 0, 128},
        {"four bytes", {0xFF, 0xFB, 0x90, 0x64}, 0, 0},
        {"three bytes", {0xFF, 0xFB, 0x90}, 0, 0},
        {"empty", {}, 0, 0},
        {"no header", Bytes(10000, 0xFF), 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = Make(row.bytes);
        EXPECT_EQ(GetLengthOfMp3File(path.c_str()), row.durationMs);
        EXPECT_EQ(GetBitRateOfMp3File(path.c_str()), row.kbps);
    }
    EXPECT_EQ(GetLengthOfMp3File(dir_.File("missing.mp3").c_str()), 0u);
    EXPECT_EQ(GetBitRateOfMp3File(dir_.File("missing.mp3").c_str()), 0u);
}

// Sparse files: the header at the start, nothing else written.
// Two frame headers of 417 bytes' frames (the second confirms the first), then
// zeros up to `size`.
std::string MakeSparse(const TempDir& dir, off_t size) {
    const std::string path = dir.File("sparse.mp3");
    Bytes head(421, 0);
    for (std::size_t at : {0, 417}) std::copy_n(Bytes{0xFF, 0xFB, 0x90, 0x64}.begin(), 4, head.begin() + at);
    return testing_support::WriteSparseFile(path, size, head) ? path : std::string();
}

TEST_F(Estimates, LargeFiles) {
    // 1.5 GiB: frames × F × 8 passes 32 bits.
    std::string path = MakeSparse(dir_, 1610612736);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(GetLengthOfMp3File(path.c_str()), 3825683ull * 417 * 8 / 128);
    EXPECT_EQ(GetBitRateOfMp3File(path.c_str()), 128u);
    // From 2 GiB on the size does not fit the platform's offsets.
    for (off_t size : {off_t{0x80000000LL}, off_t{0x100000010LL}}) {
        SCOPED_TRACE(size);
        path = MakeSparse(dir_, size);
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(GetLengthOfMp3File(path.c_str()), 0u);
        EXPECT_EQ(GetBitRateOfMp3File(path.c_str()), 0u);
    }
}

// The fixtures: where their first frame header lies and what it says.
TEST_F(Estimates, Fixtures) {
    struct Fixture {
        const char* name;
        std::uint32_t firstHeader;  // offset behind the ID3v2 tag
        std::uint32_t kbps, rate;
        bool constantRate;  // the estimate then comes near the decoded length
    };
    const Fixture fixtures[] = {
        {"cbr128_plain.mp3", 0, 128, 44100, true},
        {"cbr128_tagged.mp3", 136, 128, 44100, true},  // ID3v2.3 with UTF-16 text
        {"damaged.mp3", 136, 128, 44100, false},
        {"vbr_mpeg2_mono.mp3", 0, 64, 22050, false},  // the Xing frame decides
        {"mpeg25_mono.mp3", 0, 16, 8000, true},
        {"layer2_48k.mp2", 0, 192, 48000, true},
        {"rate_change.mp3", 0, 128, 44100, false},
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        const std::string path = testing_support::DataPath(f.name);
        const Bytes bytes = testing_support::ReadBytes(path);
        ASSERT_GT(bytes.size(), f.firstHeader + 4u);
        ASSERT_EQ(bytes[f.firstHeader], 0xFF);
        const std::uint32_t padding = (bytes[f.firstHeader + 2] >> 1) & 1;
        const std::uint64_t length = 144000ull * f.kbps / f.rate + padding;
        const std::uint64_t frames = (bytes.size() - f.firstHeader) / (length + 4);
        const std::uint32_t expected = static_cast<std::uint32_t>(frames * length * 8 / f.kbps);

        EXPECT_EQ(GetBitRateOfMp3File(path.c_str()), f.kbps);
        EXPECT_EQ(GetLengthOfMp3File(path.c_str()), expected);
        if (f.constantRate) {
            // Within a few percent of the decoded length, give or take the
            // one frame that the truncating division may drop.
            const auto pcm = testing_support::DecodeReference(path);
            const double decodedMs = 1000.0 * static_cast<double>(pcm.samples.size()) / pcm.channels /
                                     static_cast<double>(pcm.rate);
            EXPECT_NEAR(expected, decodedMs, decodedMs * 0.03 + static_cast<double>(length) * 8.0 / f.kbps);
        }
    }
}

// The title of cbr128_tagged.mp3 is UTF-16 text behind the byte order mark
// FF FE. With a title that begins with "T" those bytes read FF FE 54 00, an
// MPEG-1 Layer I header of 160 kbit/s; the tag is passed over all the same.
TEST_F(Estimates, TagTextThatLooksLikeAHeader) {
    Bytes bytes = testing_support::ReadBytes(testing_support::DataPath("cbr128_tagged.mp3"));
    const Bytes fixture = {0xFF, 0xFE, 'F', 0, 'i', 0, 'x', 0};
    const auto at = std::search(bytes.begin(), bytes.end(), fixture.begin(), fixture.end());
    ASSERT_NE(at, bytes.end());
    at[2] = 'T';
    mp3wave::FrameHeaderInfo info{};
    ASSERT_TRUE(DecodeFrameHeader(FileOrder(0xFFFE5400u).bytes, &info));
    ASSERT_EQ(info.kbps, 160u);
    const std::string path = Make(bytes);
    EXPECT_EQ(GetBitRateOfMp3File(path.c_str()), 128u);
    EXPECT_EQ(GetLengthOfMp3File(path.c_str()),
              GetLengthOfMp3File(testing_support::DataPath("cbr128_tagged.mp3").c_str()));
}

}  // namespace
