// The reader's decoder through its own interface, over a byte source held in
// memory: the PCM of libmpg123's reference on one thread and on several, and
// sources it cannot open.
#include "../../decoder/source_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../decoder/decoder_testing.h"
#include "support/test_support.h"

namespace {

namespace mpeg = mp3wave::mpeg;
using testing_support::Bytes;

// The bytes of a stream; with `failing`, every read fails.
class MemorySource final : public mpeg::ByteSource {
public:
    explicit MemorySource(Bytes bytes, bool failing = false) : bytes_(std::move(bytes)), failing_(failing) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    bool Seek(std::uint64_t offset) override {
        position_ = offset;
        return true;
    }
    bool Read(void* destination, std::size_t count, std::size_t* got) override {
        *got = 0;
        // A failing source still reports its size and accepts every Seek, so the first sign of
        // trouble is a Read that returns false with *got at 0.
        if (failing_) return false;
        // Seek takes any offset and the subtraction is unsigned, so the comparison must come
        // first. At or past the end *got stays 0 while the call still succeeds, which tells the
        // end of the stream from a failed read.
        if (position_ < bytes_.size()) *got = std::min<std::size_t>(count, bytes_.size() - position_);
        std::memcpy(destination, bytes_.data() + position_, *got);
        position_ += *got;
        return true;
    }

private:
    Bytes bytes_;
    bool failing_;
    std::uint64_t position_ = 0;
};

// Reads to the end; the last outcome in *last.
Bytes ReadAll(mpeg::SourceDecoder& decoder, mpeg::ReadOutcome* last) {
    Bytes pcm;
    // Room for four MPEG-1 Layer III stereo frames of 16-bit PCM: 1152 samples x 2 channels x 2
    // bytes = 4608 bytes each.
    std::vector<std::uint8_t> block(4608 * 4);
    for (;;) {
        std::size_t got = 0;
        *last = decoder.Read(block.data(), block.size(), &got);
        // End and failure both stop the loop, and bytes reported with either are not kept; the
        // caller tells the two apart by *last.
        if (*last != mpeg::ReadOutcome::Data) return pcm;
        pcm.insert(pcm.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
    }
}

Bytes Copies(const char* fixture, int copies) {
    const Bytes one = testing_support::ReadBytes(testing_support::DataPath(fixture));
    Bytes many;
    // The copies are joined byte for byte, so a tag in the fixture would recur in mid-stream; the
    // case with ten copies uses the untagged file.
    for (int i = 0; i < copies; ++i) many.insert(many.end(), one.begin(), one.end());
    return many;
}

TEST(SourceDecoder, GivesLibmpg123sPcmOnOneThreadAndOnSeveral) {
    struct Case {
        const char* fixture;
        int copies;
        int threads;
    };
    const Case cases[] = {
        {"cbr128_tagged.mp3", 1, 1},
        {"vbr_mpeg2_mono.mp3", 1, 1},
        {"cbr128_plain.mp3", 10, 3},
    };
    testing_support::TempDir temp;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " x " + std::to_string(c.copies) + ", " + std::to_string(c.threads) +
                     " threads");
        const Bytes mp3 = Copies(c.fixture, c.copies);
        const std::string path = temp.File("stream.mp3");
        testing_support::WriteBytes(path, mp3);
        const testing_support::Pcm reference = testing_support::DecodeReference(path);

        // The count runs on across decoders, so each case compares against its value from before
        // the decoder was made.
        const std::int64_t stretchesBefore = mpeg::ParallelDecodingCountsForTesting().stretches;
        // Set before the decoder exists and kept until ReadAll returns, so that opening and every
        // read run under this thread count.
        mpeg::SetParallelDecodingForTesting(c.threads, 0);
        mpeg::SourceDecoder decoder;
        ASSERT_EQ(decoder.Open(std::make_unique<MemorySource>(mp3)), mpeg::OpenStatus::Ok);
        EXPECT_EQ(decoder.rate(), reference.rate);
        EXPECT_EQ(decoder.channels(), reference.channels);
        mpeg::ReadOutcome last = mpeg::ReadOutcome::Data;
        const Bytes pcm = ReadAll(decoder, &last);
        mpeg::SetParallelDecodingForTesting(-1, -1);
        EXPECT_EQ(last, mpeg::ReadOutcome::End);
        EXPECT_EQ(testing_support::AsSamples(pcm), reference.samples);
        // The reference holds the samples of all channels interleaved, while the length counts
        // them per channel: 2304 stereo values are a length of 1152.
        EXPECT_EQ(decoder.LengthInSamples(), reference.samples.size() / std::size_t(reference.channels));
        const std::int64_t stretches = mpeg::ParallelDecodingCountsForTesting().stretches - stretchesBefore;
        if (c.threads > 1)
            EXPECT_GE(stretches, 2);
        else
            EXPECT_EQ(stretches, 0);
    }
}

TEST(SourceDecoder, ASourceWithoutFramesOrThatFailsDoesNotOpen) {
    const Bytes mp3 = Copies("cbr128_plain.mp3", 1);
    mpeg::SourceDecoder empty, failing, noise;
    EXPECT_EQ(empty.Open(std::make_unique<MemorySource>(Bytes{})), mpeg::OpenStatus::Failed);
    // The bytes are a real MP3 here, so the refusal comes from the failing reads alone.
    EXPECT_EQ(failing.Open(std::make_unique<MemorySource>(mp3, true)), mpeg::OpenStatus::Failed);
    // Parentheses make 5000 bytes of 0x20. A frame header starts with a 0xFF byte, so no frame can
    // be found in them.
    EXPECT_EQ(noise.Open(std::make_unique<MemorySource>(Bytes(5000, 0x20))), mpeg::OpenStatus::Failed);
}

}  // namespace
