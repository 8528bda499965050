// The frame header reading: every row of the bit-rate and sample-rate
// tables, free format and the reserved values, frame lengths and the fields.
#include "mpeg/frame_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using mp3wave::mpeg::FrameHeader;
using mp3wave::mpeg::MpegVersion;

// The header bytes of the given fields: no check word, no padding, stereo.
struct HeaderBits {
    // These are the raw bits of the header, not decoded values: layer 1 stands for Layer III and
    // protection 1 means that no check word follows. The defaults make a valid header, so a test
    // changes just the fields it is about.
    unsigned version = 3, layer = 1, bitRateIndex = 9, rateIndex = 0;
    unsigned protection = 1, padding = 0, mode = 0, emphasis = 0;
};

// With the default fields the bytes come out as FF FB 90 00, MPEG-1 Layer III at 128 kbit/s and
// 44.1 kHz.
void MakeHeader(const HeaderBits& h, std::uint8_t bytes[4]) {
    bytes[0] = 0xFF;
    // 0xE0 holds the last three of the eleven sync bits. Nothing is masked, so each field must fit
    // its width: a layer of 4 would spill into the version bits.
    bytes[1] = static_cast<std::uint8_t>(0xE0 | h.version << 3 | h.layer << 1 | h.protection);
    bytes[2] = static_cast<std::uint8_t>(h.bitRateIndex << 4 | h.rateIndex << 2 | h.padding << 1);
    bytes[3] = static_cast<std::uint8_t>(h.mode << 6 | h.emphasis);
}

// kbit/s of bit-rate indexes 1 to 14, as the standards list them.
constexpr unsigned kMpeg1Layer1[14] = {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
constexpr unsigned kMpeg1Layer2[14] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr unsigned kMpeg1Layer3[14] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr unsigned kLsfLayer1[14] = {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256};
// Layers II and III share these rates in MPEG-2 and MPEG-2.5, so four of the nine columns below
// point here.
constexpr unsigned kLsfLayer23[14] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

TEST(ReadFrameHeader, EveryBitRateOfEveryVersionAndLayer) {
    const struct {
        unsigned versionBits, layerBits;
        // Points at 14 rates, the first of them for index 1; index 0 and index 15 have no entry
        // and must not be looked up.
        const unsigned* kbps;
    } columns[] = {
        {3, 3, kMpeg1Layer1}, {3, 2, kMpeg1Layer2}, {3, 1, kMpeg1Layer3}, {2, 3, kLsfLayer1},  {2, 2, kLsfLayer23},
        {2, 1, kLsfLayer23},  {0, 3, kLsfLayer1},   {0, 2, kLsfLayer23},  {0, 1, kLsfLayer23},
    };
    for (const auto& column : columns) {
        // The bit-rate field has four bits, so 0 to 15 covers every value it can take.
        for (unsigned index = 0; index < 16; ++index) {
            SCOPED_TRACE(testing::Message() << "version " << column.versionBits << ", layer bits " << column.layerBits
                                            << ", index " << index);
            HeaderBits bits;
            bits.version = column.versionBits;
            bits.layer = column.layerBits;
            bits.bitRateIndex = index;
            std::uint8_t bytes[4];
            MakeHeader(bits, bytes);
            FrameHeader header;
            const bool read = mp3wave::mpeg::ReadFrameHeader(bytes, &header);
            if (index == 15) {
                EXPECT_FALSE(read);  // forbidden
                continue;
            }
            // A refused header ends the whole test here, because the checks below need the fields
            // that a successful read fills in.
            ASSERT_TRUE(read);
            // The cast works because the enumerators of MpegVersion have the values of the
            // header's version bits: 3, 2 and 0.
            EXPECT_EQ(static_cast<unsigned>(header.version), column.versionBits);
            // The layer bits count downwards: 3 is Layer I, 2 is Layer II and 1 is Layer III.
            EXPECT_EQ(header.layer, 4 - column.layerBits);
            // Index 0 is free format: no bit rate, no length from the header.
            EXPECT_EQ(header.kbps, index == 0 ? 0u : column.kbps[index - 1]);
            if (index == 0) {
                EXPECT_EQ(mp3wave::mpeg::FrameLength(header), 0u);
            }
            const std::size_t tableColumn = (column.versionBits == 3 ? 0 : 3) + (3 - column.layerBits);
            // This holds the public table to the same figures, including a 0 in its row for free
            // format.
            EXPECT_EQ(mp3wave::mpeg::kMpegBitRates[index][tableColumn], header.kbps);
        }
    }
}

TEST(ReadFrameHeader, EverySampleRateOfEveryVersion) {
    const struct {
        unsigned versionBits;
        MpegVersion version;
        std::uint32_t rates[4];
    } rows[] = {
        {3, MpegVersion::Mpeg1, {44100, 48000, 32000, 0}},
        {2, MpegVersion::Mpeg2, {22050, 24000, 16000, 0}},
        {0, MpegVersion::Mpeg25, {11025, 12000, 8000, 0}},
    };
    // The set sorts the rates and drops duplicates, which gives the order needed for the
    // comparison after the loops.
    std::set<long> every;
    for (const auto& row : rows) {
        for (unsigned index = 0; index < 4; ++index) {
            SCOPED_TRACE(testing::Message() << "version " << row.versionBits << ", index " << index);
            HeaderBits bits;
            bits.version = row.versionBits;
            bits.rateIndex = index;
            std::uint8_t bytes[4];
            MakeHeader(bits, bytes);
            FrameHeader header;
            // The reserved index 3 reads as rate 0, which gives no length.
            ASSERT_TRUE(mp3wave::mpeg::ReadFrameHeader(bytes, &header));
            EXPECT_EQ(header.version, row.version);
            EXPECT_EQ(header.sampleRate, row.rates[index]);
            // The table has a row for each rate index and a column for each version; its row for
            // the reserved index 3 must hold 0 throughout.
            EXPECT_EQ(mp3wave::mpeg::kMpegSampleRates[index][mp3wave::mpeg::SampleRateColumn(row.version)],
                      row.rates[index]);
            if (index == 3) {
                EXPECT_EQ(mp3wave::mpeg::FrameLength(header), 0u);
            }
            // The 0 of the reserved index is left out, since it would sort first and shift the
            // whole comparison.
            if (row.rates[index] != 0) every.insert(row.rates[index]);
        }
    }
    // kMpegRates lists each of them once, ascending.
    EXPECT_TRUE(std::equal(every.begin(), every.end(), std::begin(mp3wave::mpeg::kMpegRates),
                           std::end(mp3wave::mpeg::kMpegRates)));
}

TEST(ReadFrameHeader, ReservedVersionAndLayerAreRefused) {
    // Version bits 1 are tried with two valid layers, and layer bits 0 with each valid version, so
    // that either reserved value alone must cause the refusal. Only the first pair names its type;
    // the list's element type is deduced from it.
    for (const auto& [version, layer] : {std::pair{1u, 1u}, {1u, 3u}, {3u, 0u}, {2u, 0u}, {0u, 0u}}) {
        SCOPED_TRACE(testing::Message() << "version " << version << ", layer bits " << layer);
        HeaderBits bits;
        bits.version = version;
        bits.layer = layer;
        std::uint8_t bytes[4];
        MakeHeader(bits, bytes);
        FrameHeader header;
        EXPECT_FALSE(mp3wave::mpeg::ReadFrameHeader(bytes, &header));
        // The overload that takes raw bytes reports a refused header as length 0, so its callers
        // can tell it without reading the header first.
        EXPECT_EQ(mp3wave::mpeg::FrameLength(bytes), 0u);
    }
}

TEST(ReadFrameHeader, TheOtherFields) {
    // The bytes are written out here, so these rows don't depend on MakeHeader. The mode is the
    // top two bits of the last byte: 0x40 is joint stereo and still counts two channels, while
    // 0xC0 is the only mode with one. The reserved emphasis 2 is passed on, not refused.
    const struct {
        const char* what;
        std::uint8_t bytes[4];
        bool crc;
        std::uint32_t padding, channels, emphasis;
    } rows[] = {
        {"no check word, stereo", {0xFF, 0xFB, 0x90, 0x00}, false, 0, 2, 0},
        {"check word, padding", {0xFF, 0xFA, 0x92, 0x40}, true, 1, 2, 0},
        {"dual channel, emphasis 1", {0xFF, 0xFB, 0x90, 0x81}, false, 0, 2, 1},
        {"single channel, reserved emphasis", {0xFF, 0xFB, 0x90, 0xC2}, false, 0, 1, 2},
        {"single channel, emphasis 3", {0xFF, 0xFB, 0x90, 0xC3}, false, 0, 1, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        FrameHeader header;
        ASSERT_TRUE(mp3wave::mpeg::ReadFrameHeader(row.bytes, &header));
        EXPECT_EQ(header.crc, row.crc);
        // This is the padding bit itself, 0 or 1, not a number of bytes; what a padded slot is
        // worth depends on the layer.
        EXPECT_EQ(header.padding, row.padding);
        EXPECT_EQ(header.channels, row.channels);
        EXPECT_EQ(header.emphasis, row.emphasis);
    }
}

TEST(FrameLength, OfEachLayerAndVersion) {
    const struct {
        const char* what;
        std::uint8_t bytes[4];
        std::uint32_t samples, length;
    } rows[] = {
        {"MPEG-1 Layer III 128 kbit/s 44.1 kHz", {0xFF, 0xFB, 0x90, 0x64}, 1152, 417},
        {"the same, padded", {0xFF, 0xFB, 0x92, 0x64}, 1152, 418},
        {"MPEG-1 Layer III 320 kbit/s 48 kHz", {0xFF, 0xFB, 0xE4, 0x00}, 1152, 960},
        {"MPEG-1 Layer II 112 kbit/s 48 kHz", {0xFF, 0xFD, 0x74, 0x44}, 1152, 336},
        {"MPEG-1 Layer I 448 kbit/s 44.1 kHz", {0xFF, 0xFF, 0xE0, 0xC0}, 384, 484},
        {"the same, padded: a slot of four bytes", {0xFF, 0xFF, 0xE2, 0xC0}, 384, 488},
        {"MPEG-2 Layer III 96 kbit/s 16 kHz", {0xFF, 0xF3, 0xA8, 0xC4}, 576, 432},
        {"MPEG-2 Layer II 8 kbit/s 16 kHz", {0xFF, 0xF5, 0x18, 0xC0}, 1152, 72},
        {"MPEG-2 Layer I 32 kbit/s 24 kHz", {0xFF, 0xF7, 0x14, 0xC0}, 384, 64},
        {"MPEG-2.5 Layer III 8 kbit/s 8 kHz", {0xFF, 0xE3, 0x18, 0xC0}, 576, 72},
        {"MPEG-2.5 Layer III 160 kbit/s 8 kHz, padded: the longest", {0xFF, 0xE3, 0xEA, 0xC0}, 576, 1441},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        FrameHeader header;
        ASSERT_TRUE(mp3wave::mpeg::ReadFrameHeader(row.bytes, &header));
        EXPECT_EQ(mp3wave::mpeg::SamplesPerFrame(header), row.samples);
        EXPECT_EQ(mp3wave::mpeg::FrameLength(header), row.length);
        // Both overloads must agree, whether the header was read beforehand or not.
        EXPECT_EQ(mp3wave::mpeg::FrameLength(row.bytes), row.length);
    }
}

// The first argument is true for MPEG-2 and MPEG-2.5. Two of the combinations share 17 bytes, so
// the 32 and the 9 are what tell the arguments apart.
TEST(SideInformationBytes, ByVersionAndChannels) {
    EXPECT_EQ(mp3wave::mpeg::SideInformationBytes(false, 2), 32u);
    EXPECT_EQ(mp3wave::mpeg::SideInformationBytes(false, 1), 17u);
    EXPECT_EQ(mp3wave::mpeg::SideInformationBytes(true, 2), 17u);
    EXPECT_EQ(mp3wave::mpeg::SideInformationBytes(true, 1), 9u);
}

// The first row changes the bit rate, padding, check word and mode together, even from two
// channels to one, and still matches. Each later row changes a single field of the first header,
// so a mismatch can only come from that field.
TEST(SameMpegStream, VersionLayerAndRateOnly) {
    const std::uint8_t first[4] = {0xFF, 0xFB, 0x90, 0x64};
    const struct {
        const char* what;
        std::uint8_t bytes[4];
        bool same;
    } rows[] = {
        {"another bit rate, padding, check word and mode", {0xFF, 0xFA, 0xA2, 0xC0}, true},
        {"another version", {0xFF, 0xF3, 0x90, 0x64}, false},
        {"another layer", {0xFF, 0xFD, 0x90, 0x64}, false},
        {"another sampling rate", {0xFF, 0xFB, 0x94, 0x64}, false},
    };
    for (const auto& row : rows) EXPECT_EQ(mp3wave::mpeg::SameMpegStream(first, row.bytes), row.same) << row.what;
}

}  // namespace
