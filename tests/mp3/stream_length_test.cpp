// The exact length from the frame headers against what the codec engine
// writes: every fixture, fuzz corpus input and conformance stream, and
// fixtures whose LAME tag or tail is changed at test time.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mp3/stream_length.h"
#include "mp3_test_files.h"
#include "mp3wave.h"
#include "mpeg/frame_header.h"
#include "support/conformance.h"
#include "support/test_support.h"

namespace {

using mp3wave::LengthDoubt;
using testing_support::Bytes;

// Holds the length worked out from frame headers against the number of samples the converter
// really writes. Measure runs MeasureStream over bytes in memory; EngineSamples converts a file of
// the same bytes and derives the count from the WAVE output. ExpectEngineAgrees joins the two for
// fixtures, corpus inputs and conformance streams, with two lists naming the inputs that have no
// exact count. The later tests change a fixture in memory, state the expected result and, where no
// doubt is expected, mostly compare the engine too.
mp3wave::StreamLength Measure(const Bytes& bytes) {
    return mp3wave::MeasureStream(bytes.size(), [&bytes](std::uint64_t offset, std::uint8_t* into, std::size_t count) {
        // The reader may be asked for bytes past the end. It then returns 0, or fewer than `count`
        // near the end, and this test must come before the subtraction, which would wrap around.
        if (offset >= bytes.size()) return std::size_t{0};
        const std::size_t n = std::min<std::size_t>(count, bytes.size() - static_cast<std::size_t>(offset));
        std::memcpy(into, bytes.data() + offset, n);
        return n;
    });
}

// Sample frames the codec engine writes for `path`; -1 when it refuses the
// file because no frame decodes, -2 on any other failure.
long long EngineSamples(const std::string& path, const testing_support::TempDir& dir) {
    const std::string out = dir.File("out.wav");
    const unsigned status = ConvertMP3FileIntoWave(path.c_str(), out.c_str());
    if (status == MP3WAVE_E_NO_FRAME) return -1;
    if (status != MP3WAVE_OK) return -2;
    const auto wave = testing_support::ParseWave(testing_support::ReadBytes(out));
    const auto* fmt = wave.Find("fmt ");
    const auto* data = wave.Find("data");
    if (!wave.valid || !fmt || !data) return -2;
    // Byte 12 of the format body is the block alignment, the bytes of one sample frame over all
    // channels: 400 bytes of data at an alignment of 4 are 100 sample frames.
    return data->size / testing_support::ReadLe16(fmt->body.data() + 12);
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> files;
    // A folder that cannot be opened gives an empty list and no failure, so the caller has to
    // notice that nothing was found.
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') files.push_back(folder + "/" + entry->d_name);
        ::closedir(dir);
    }
    // readdir promises no order; sorting keeps the runs alike.
    std::sort(files.begin(), files.end());
    return files;
}

// Without a slash, npos + 1 wraps to 0 and the whole string is the name.
std::string Name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// The inputs whose length the headers cannot give, and why.
const std::map<std::string, LengthDoubt> kNotExact = {
    {"damaged.mp3", LengthDoubt::Damaged},
    {"rate_change.mp3", LengthDoubt::RateChange},
    {"l3-nonstandard-he_44_48khz.bit", LengthDoubt::RateChange},
    {"false_sync_forged_info_tag_then_frames", LengthDoubt::Damaged},
    {"forged_info_tag_resampled_1", LengthDoubt::Damaged},
    {"forged_info_tag_resampled_2", LengthDoubt::Damaged},
    {"rate_change_seam", LengthDoubt::RateChange},
    {"rejected_frame_then_resampled_junk", LengthDoubt::RateChange},
    {"resampled_frames_before_gapless_end", LengthDoubt::RateChange},
    {"l2-nonstandard-free_format.bit", LengthDoubt::FalseStart},
    {"false_sync_forged_info_tag_end_block_repeated", LengthDoubt::HeadersAhead},
    {"l3-he_free.bit", LengthDoubt::FreeFormat},
    {"free_format_short_frames", LengthDoubt::FreeFormat},
    {"free_format_header_ahead", LengthDoubt::HeadersAhead},
    {"tag_frame_after_false_headers", LengthDoubt::HeadersAhead},
    {"ape_tag_of_no_known_version", LengthDoubt::Damaged},
    {"reserved_version_header_ahead", LengthDoubt::HeadersAhead},
    {"id3_header_of_version_ff_between_frames", LengthDoubt::RateChange},
    {"riff_header_after_id3_tag", LengthDoubt::HeadersAhead},
};
// An input whose first header no next frame confirms: not measured.
const char* const kNotFound[] = {"parallel_break_after_first_frame", "header_ahead_past_the_end",
                                 "free_format_unguessable", "second_id3_tag_past_the_end"};

// Checks one input: an exact count equals the engine's, "nothing decodes"
// goes with the engine's refusal, and only the listed inputs lack a count.
void ExpectEngineAgrees(const std::string& path, const testing_support::TempDir& dir) {
    SCOPED_TRACE(path);
    const Bytes bytes = testing_support::ReadBytes(path);
    const mp3wave::StreamLength length = Measure(bytes);
    // The conversion also runs for the listed inputs, although their count is not compared below:
    // it still has to return and leave no platform object alive.
    const long long engine = EngineSamples(path, dir);
    const std::string name = Name(path);
    if (std::find(std::begin(kNotFound), std::end(kNotFound), name) != std::end(kNotFound)) {
        EXPECT_FALSE(length.found);
        return;
    }
    // A listed input must show exactly its listed doubt. One that becomes exact fails here until
    // its entry is taken out of the map.
    if (const auto doubt = kNotExact.find(name); doubt != kNotExact.end()) {
        EXPECT_TRUE(length.found);
        EXPECT_EQ(length.doubt, doubt->second);
        return;
    }
    EXPECT_EQ(length.doubt, LengthDoubt::None);
    // For an empty file any failure of the engine will do, -1 or -2; the cases below accept -1
    // alone.
    if (bytes.empty()) {
        EXPECT_LT(engine, 0);
        return;
    }
    // A stream that was not found and one whose samples are all trimmed away count as the same:
    // the engine must refuse both with MP3WAVE_E_NO_FRAME.
    if (!length.found || length.samples == 0) {
        EXPECT_EQ(engine, -1) << "the engine converted what the headers call empty";
        return;
    }
    EXPECT_EQ(static_cast<long long>(length.samples), engine);
}

// Inside the tests the bare name StreamLength means this fixture, so the result type has to be
// written mp3wave::StreamLength. The base class checks that every conversion and measurement in a
// test gives back its platform objects.
class StreamLength : public mp3_test::NoLeaks {};

TEST_F(StreamLength, EqualsTheCodecEnginesOutputOnEveryFixtureAndCorpusInput) {
    testing_support::TempDir dir;
    std::vector<std::string> files = FilesIn(testing_support::DataPath(""));
    for (const char* corpus : {"/fuzz/corpus/mp3", "/fuzz/corpus/stream_length_fuzzer"})
        for (const std::string& file : FilesIn(std::string(MP3WAVE_SOURCE_DIR) + corpus)) files.push_back(file);
    int measured = 0;
    for (const std::string& file : files) {
        // Shell scripts lie in the same folders and are no input.
        if (file.size() > 3 && file.compare(file.size() - 3, 3, ".sh") == 0) continue;
        ExpectEngineAgrees(file, dir);
        ++measured;
    }
    // Guards against a wrong path: FilesIn returns nothing for a missing folder, and the loop
    // would pass without checking a file.
    EXPECT_GT(measured, 20);
}

TEST_F(StreamLength, EqualsTheCodecEnginesOutputOnEveryConformanceStream) {
    const std::string dir = testing_support::ConformanceDir();
    if (dir.empty()) {
        // Missing streams fail the test where they are required; elsewhere the assertion holds and
        // the test is skipped.
        ASSERT_FALSE(testing_support::ConformanceRequired()) << "conformance streams missing";
        GTEST_SKIP() << "no conformance streams here";
    }
    testing_support::TempDir out;
    for (const testing_support::ConformanceStream& s : testing_support::ReadConformanceManifest(dir))
        ExpectEngineAgrees(dir + "/" + s.path, out);
}

// cbr128_tagged.mp3 changed where the trim is worked out: its Info tag at
// byte 172, its LAME extension at 292 (delay and padding at 313).
TEST_F(StreamLength, FollowsTheTrimThroughChangedTagsAndTails) {
    const Bytes original = testing_support::ReadBytes(testing_support::DataPath("cbr128_tagged.mp3"));
    // The changes below write at fixed offsets. A fixture made anew with another layout must stop
    // here, before they hit other bytes.
    ASSERT_EQ(std::memcmp(original.data() + 172, "Info", 4), 0);
    ASSERT_EQ(std::memcmp(original.data() + 292, "LAME", 4), 0);
    const auto withFrameCount = [](std::uint32_t frames) {
        return [frames](Bytes& b) {
            // The count is the big-endian word 8 bytes behind the start of the Info mark: 172 + 8
            // = 180.
            for (int i = 0; i < 4; ++i) b[180 + i] = static_cast<std::uint8_t>(frames >> (24 - 8 * i));
        };
    };
    const auto withTrim = [](std::uint32_t delay, std::uint32_t padding) {
        return [delay, padding](Bytes& b) {
            // Two 12-bit values share three bytes, the middle one holding the low 4 bits of the
            // delay and the high 4 of the padding. Delay 2000 (0x7D0) and padding 3000 (0xBB8)
            // become 7D 0B B8. Neither may exceed 4095, or its top bits are lost or run into the
            // other.
            b[313] = static_cast<std::uint8_t>(delay >> 4);
            b[314] = static_cast<std::uint8_t>((delay & 0x0F) << 4 | padding >> 8);
            b[315] = static_cast<std::uint8_t>(padding & 0xFF);
        };
    };
    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
        std::uint64_t samples;
    };
    // The decoder's own delay of 529 moves the trim: 576 + 529 = 1105 samples go at the start and
    // 756 - 529 = 227 at the end, together 1332, so 116 * 1152 - 1332 = 132300. A tag count of 100
    // cuts the 227 at the end of frame 100, and the 16 frames behind it stay whole, which gives
    // the same total. With 130 announced, or the last frame lost, the end cut lies past the audio
    // and only the 1105 go. Padding 100 is below 529, so nothing is cut at the end.
    const Case cases[] = {
        {"as made: 116 frames less delay 576 and padding 756", [](Bytes&) {}, 132300},
        {"no LAME extension: only the decoder's delay", [](Bytes& b) { b[292] = 0; }, 116 * 1152 - 529},
        {"a count short of the frames: the frames past it kept whole", withFrameCount(100), 132300},
        {"a count past the frames", withFrameCount(130), 116 * 1152 - 1105},
        {"a count of 0: no trim", withFrameCount(0), 116 * 1152},
        {"padding shorter than the decoder's delay", withTrim(0, 100), 116 * 1152 - 529},
        {"large delay and padding", withTrim(2000, 3000), 116 * 1152 - 5000},
        {"an ID3v1 tag after the frames",
         [](Bytes& b) {
             b.resize(b.size() + 128, ' ');
             std::memcpy(&b[b.size() - 128], "TAG", 3);
         },
         132300},
        {"an ID3v2 tag between two audio frames",
         [](Bytes& b) {
             // The frame at 136 carries the Info tag. The ID3 tag goes behind the first audio
             // frame after it, so it stands between two frames and not ahead of the stream.
             const std::size_t audio = 136 + mp3wave::mpeg::FrameLength(&b[136]);
             const std::size_t at = audio + mp3wave::mpeg::FrameLength(&b[audio]);
             // The size byte 14 covers one text frame, 10 bytes of header and 4 of content, so the
             // whole tag is 10 + 14 = 24 bytes.
             const Bytes id3 = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 14,  'T', 'I',
                                'T', '2', 0,   0, 0, 4, 0, 0, 0, 'a', 'b', 'c'};
             b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), id3.begin(), id3.end());
         },
         132300},
        {"an APE tag and an ID3v1 tag after the frames",
         [](Bytes& b) {
             Bytes ape(32 + 13 + 32, 0);
             const std::uint8_t item[13] = {4, 0, 0, 0, 0, 0, 0, 0, 'T', 'i', 't', 'l', 'e'};
             // The same 32-byte block goes in at 0 and at 45, as header and as footer; only the
             // flags differ. Both list elements must be std::size_t, or the list has no common
             // type.
             for (std::size_t at : {std::size_t{0}, ape.size() - 32}) {
                 std::memcpy(&ape[at], "APETAGEX", 8);
                 ape[at + 8] = 0xD0;
                 ape[at + 9] = 0x07;                    // version 2000
                 ape[at + 12] = 13 + 32;                // items and footer
                 ape[at + 16] = 1;                      // one item
                 // Top byte of the little-endian flags: 0x80 says the tag has a header, 0x20 that
                 // this block is the header.
                 ape[at + 23] = at == 0 ? 0xA0 : 0x80;  // a header and a footer
             }
             std::memcpy(&ape[32], item, sizeof item);
             b.insert(b.end(), ape.begin(), ape.end());
             b.resize(b.size() + 128, ' ');
             std::memcpy(&b[b.size() - 128], "TAG", 3);
         },
         132300},
        {"the last frame cut short", [](Bytes& b) { b.resize(b.size() - 100); }, 115 * 1152 - 1105},
        {"three bytes after the last frame",
         [](Bytes& b) {
             b.insert(b.end(), {1, 2, 3});
         },
         132300},
    };
    testing_support::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The changes edit in place, so each case starts from a fresh copy.
        Bytes bytes = original;
        c.change(bytes);
        const mp3wave::StreamLength length = Measure(bytes);
        EXPECT_TRUE(length.found && length.lengthTag);
        EXPECT_EQ(length.doubt, LengthDoubt::None);
        EXPECT_EQ(length.samples, c.samples);
        const std::string path = dir.File("changed.mp3");
        testing_support::WriteBytes(path, bytes);
        // Both sides are held against the number in the table, so an error common to the
        // measurement and the engine shows as well.
        EXPECT_EQ(EngineSamples(path, dir), static_cast<long long>(c.samples));
    }
}

// cbr128_plain.mp3 behind bytes the decoder meets before its first frame, and
// in free format. Without a doubt, the count must be the engine's.
TEST_F(StreamLength, DoubtsWhatTheDecodersOwnSearchDecides) {
    const Bytes original = testing_support::ReadBytes(testing_support::DataPath("cbr128_plain.mp3"));
    ASSERT_EQ(original[0], 0xFF);
    // The inner lambda keeps its own copy of the junk, since it runs long after this call has
    // returned.
    const auto ahead = [](Bytes junk) { return [junk](Bytes& b) { b.insert(b.begin(), junk.begin(), junk.end()); }; };
    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
        bool found;
        LengthDoubt doubt;
    };
    const Case cases[] = {
        {"junk without a header ahead", ahead({'j', 'u', 'n', 'k', 0xFF, 0x00}), true, LengthDoubt::None},
        {"a Layer I header in the junk ahead", ahead({'j', 0xFF, 0xFE, 0x11, 0x8D, 'k'}), true,
         LengthDoubt::HeadersAhead},
        {"a header of the reserved version ahead", ahead({0xFF, 0xEC, 0xE8, 0xFF}), true, LengthDoubt::HeadersAhead},
        // After a whole tag the decoder reads a header it refuses and passes the
        // bytes it has read of it: ten (the first frame's first six with them)
        // where the revision byte, here the frame's sync, is 0xFF, four where the
        // version byte is.
        {"an ID3 header of revision 0xFF after a tag", ahead({'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0, 'I', 'D', '3', 4}),
         true, LengthDoubt::None},
        {"an ID3 header of version 0xFF after a tag", ahead({'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0, 'I', 'D', '3', 0xFF}),
         true, LengthDoubt::None},
        {"an ID3 header with a size not in 7-bit bytes after a tag",
         ahead({'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0, 'I', 'D', '3', 4, 0, 0, 0x80, 0, 0}), true, LengthDoubt::None},
        {"a header ahead whose frame runs past the end: the decoder stops there",
         [](Bytes& b) {
             // The file is cut to 834 + 100 = 934 bytes, 938 with the false header. That header's
             // 1044-byte frame cannot end inside it, whereas in the full file it might.
             b.resize(2 * 417 + 100);
             b.insert(b.begin(), {0xFF, 0xFB, 0xE0, 0x44});  // 320 kbps: 1044 bytes
         },
         false, LengthDoubt::None},
        {"free-format frames after the first",
         [](Bytes& b) {
             for (std::size_t at = 417; at + 4 <= b.size() && b[at] == 0xFF;) {
                 // The length has to be read before the bit-rate index is cleared, as index 0 no
                 // longer tells it. The first frame keeps its bit rate, so the change to free
                 // format comes at the second header.
                 const std::uint32_t length = mp3wave::mpeg::FrameLength(&b[at]);
                 b[at + 2] &= 0x0F;  // bit-rate index 0
                 at += length;
             }
         },
         true, LengthDoubt::FreeFormat},
    };
    testing_support::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = original;
        c.change(bytes);
        const mp3wave::StreamLength length = Measure(bytes);
        EXPECT_EQ(length.found, c.found);
        EXPECT_EQ(length.doubt, c.doubt);
        // With a doubt the sample count is not claimed to be exact, so there is nothing to
        // compare.
        if (c.doubt != LengthDoubt::None) continue;
        const std::string path = dir.File("changed.mp3");
        testing_support::WriteBytes(path, bytes);
        // A stream that was not found must also be one the engine refuses because no frame
        // decodes.
        EXPECT_EQ(EngineSamples(path, dir), c.found ? static_cast<long long>(length.samples) : -1);
    }
}

// A VBRI tag frame is audio to the decoder; it makes the stream VBR.
TEST_F(StreamLength, CountsAVbriFrameAsAudio) {
    Bytes bytes = testing_support::ReadBytes(testing_support::DataPath("cbr128_plain.mp3"));
    // 36 is 4 header bytes and 32 of side information, where a VBRI mark is looked for. The
    // frame's header stays as it was.
    std::memcpy(&bytes[36], "VBRI", 4);
    testing_support::TempDir dir;
    testing_support::WriteBytes(dir.File("vbri.mp3"), bytes);
    const mp3wave::StreamLength length = Measure(bytes);
    EXPECT_TRUE(length.variableBitRate);
    EXPECT_FALSE(length.lengthTag);
    // All 116 frames count in full, the marked one included. Without a length tag not even the
    // decoder's delay of 529 is taken off.
    EXPECT_EQ(length.samples, 116u * 1152);
    EXPECT_EQ(EngineSamples(dir.File("vbri.mp3"), dir), 116 * 1152);
}

TEST_F(StreamLength, AFrameAloneGivesNothing) {
    const Bytes original = testing_support::ReadBytes(testing_support::DataPath("cbr128_plain.mp3"));
    ASSERT_EQ(mp3wave::mpeg::FrameLength(original.data()), 417u);
    // The second size adds an ID3v1 tag of 128 bytes. It is no next frame, so the single frame
    // stays unconfirmed in both rounds.
    for (std::size_t size : {417u, 417u + 128u}) {
        Bytes bytes(original.begin(), original.begin() + 417);
        if (size > 417) {
            bytes.resize(size, ' ');
            std::memcpy(&bytes[417], "TAG", 3);
        }
        const mp3wave::StreamLength length = Measure(bytes);
        EXPECT_FALSE(length.found);
        EXPECT_TRUE(length.loneFrame);
    }
    EXPECT_FALSE(Measure(Bytes{}).found);
    // FF FF FF FF passes as a sync but has bit-rate index 15, so there is no valid header to count
    // as a lone frame.
    EXPECT_FALSE(Measure(Bytes(5000, 0xFF)).loneFrame);
}

}  // namespace
