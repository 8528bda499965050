// libmpg123 over a ByteSource.
#include "source_decoder.h"

#include <mpg123.h>

#include <mutex>

#include "decoder_calls.h"
#include "decoder_setup.h"
#include "frame_chain.h"

namespace mp3wave::mpeg {
namespace {

mpg123_ssize_t ReadCallback(void* source, void* buffer, size_t count) {
    try {
        return static_cast<mpg123_ssize_t>(static_cast<BufferedSource*>(source)->Read(buffer, count));
    } catch (...) {
        return -1;
    }
}

off_t SeekCallback(void* source, off_t offset, int whence) {
    try {
        return static_cast<off_t>(static_cast<BufferedSource*>(source)->Seek(offset, whence));
    } catch (...) {
        return -1;
    }
}

// The first frame's bytes that the probe reads: its header, check word, the
// longest side information and a Xing tag's flags and count. With fewer than
// kLeastProbeBytes left in the stream the length is left to a scan.
constexpr std::size_t kProbeBytes = 64;
constexpr std::int64_t kLeastProbeBytes = 48;

// Skips ID3v2 tags at the start of the stream and looks in the first frame for
// a LAME/Xing ("Xing", "Info") or VBRI tag that states the frame count, which
// makes the stream's length known without a scan. audioStart receives the
// offset of the first frame.
bool ProbeLengthTag(BufferedSource& source, std::uint64_t* audioStart) {
    // Read through the source's buffer, which the decoder then starts from.
    auto readAt = [&source](std::uint64_t offset, std::uint8_t* into, std::size_t count) {
        return source.Seek(static_cast<std::int64_t>(offset), SEEK_SET) >= 0 ? source.Read(into, count) : -1;
    };
    *audioStart = Id3v2ChainEnd([&readAt](std::uint64_t offset, std::uint8_t* head) {
        return readAt(offset, head, kId3v2HeaderBytes) == std::int64_t{kId3v2HeaderBytes};
    });
    std::uint8_t frame[kProbeBytes] = {};
    const std::int64_t read = readAt(*audioStart, frame, sizeof frame);
    FrameInfo info;
    if (read < kLeastProbeBytes || !ParseFrame(frame, static_cast<std::size_t>(read), &info)) return false;
    const TagFrame tag = ReadTagFrame(frame, static_cast<std::size_t>(read), info);
    return tag.xing ? tag.frames >= 0 : tag.vbri;
}

}  // namespace

SourceDecoder::~SourceDecoder() {
    parallel_.reset();
    if (handle_ != nullptr) {
        mpg123_close(handle_);
        mpg123_delete(handle_);
    }
}

OpenStatus SourceDecoder::Open(std::unique_ptr<ByteSource> source) {
    static std::once_flag initOnce;
    std::call_once(initOnce, [] { mpg123_init(); });

    byteSource_ = std::move(source);
    source_ = std::make_unique<BufferedSource>(*byteSource_);
    hasLengthTag_ = ProbeLengthTag(*source_, &audioStart_);
    source_->Seek(0, SEEK_SET);

    // Any MPEG format at first: the first frame's is the output's.
    DecoderOptions options;
    options.openFeed = false;
    bool outOfMemory = false;
    handle_ = MakeDecoder(options, &outOfMemory);
    if (handle_ == nullptr) return outOfMemory ? OpenStatus::OutOfMemory : OpenStatus::Failed;
    if (mpg123_replace_reader_handle(handle_, ReadCallback, SeekCallback, nullptr) != MPG123_OK ||
        mpg123_open_handle(handle_, source_.get()) != MPG123_OK)
        return OpenStatus::Failed;

    int encoding = 0;
    if (mpg123_getformat(handle_, &rate_, &channels_, &encoding) != MPG123_OK || rate_ <= 0 ||
        (channels_ != 1 && channels_ != 2))
        return OpenStatus::Failed;
    mpg123_frameinfo2 info{};
    if (mpg123_info2(handle_, &info) == MPG123_OK) layer_ = info.layer;

    // From here on every frame comes out in the first frame's format.
    if (!HoldToFormat(handle_, rate_, channels_)) return OpenStatus::Failed;
    return OpenStatus::Ok;
}

SourceDecoder::Outcome SourceDecoder::Read(std::uint8_t* destination, std::size_t capacity, std::size_t* got) {
    *got = 0;
    capacity -= capacity % blockAlign();
    if (!parallelTried_) {
        parallelTried_ = true;
        parallel_ = ParallelReading::Begin(*source_, handle_, rate_, channels_);
    }
    if (parallel_) return parallel_->Read(destination, capacity, got);
    for (int attempt = 0; attempt < 64; ++attempt) {
        size_t done = 0;
        const int result = mpg123_read(handle_, destination, capacity, &done);
        *got = done;
        switch (result) {
            case MPG123_OK:
            case MPG123_NEW_FORMAT:
                if (done > 0) return Outcome::Data;
                continue;
            case MPG123_DONE: return done > 0 ? Outcome::Data : Outcome::End;
            default: return done > 0 ? Outcome::Data : Outcome::Failed;
        }
    }
    return Outcome::Failed;
}

bool SourceDecoder::SeekToSample(std::uint64_t sample) {
    parallelTried_ = true;
    parallel_.reset();
    return mpg123_seek(handle_, static_cast<off_t>(sample), SEEK_SET) >= 0;
}

std::uint64_t SourceDecoder::LengthInSamples() {
    if (!lengthKnown_) {
        if (parallel_) parallel_->Park();
        // A tag that claims more samples than the stream's bytes can hold (at
        // 8 kbit/s, the lowest bit rate) is forged, or the file was cut short:
        // the length is not known. (No scan: the decoder's trim, which the
        // parallel reading reproduces, follows the tag.)
        if (hasLengthTag_) {
            const off_t claimed = mpg123_length(handle_);
            const std::uint64_t bytes = source_->size() > audioStart_ ? source_->size() - audioStart_ : 0;
            if (claimed > 0 && std::uint64_t(claimed) > bytes * std::uint64_t(rate_) / 1000 + 2 * 1152) {
                length_ = 0;
                lengthKnown_ = true;
                return length_;
            }
        }
        if (!hasLengthTag_) mpg123_scan(handle_);
        const off_t length = mpg123_length(handle_);
        length_ = length > 0 ? static_cast<std::uint64_t>(length) : 0;
        lengthKnown_ = true;
    }
    return length_;
}

std::uint32_t SourceDecoder::Bitrate() {
    mpg123_frameinfo2 info{};
    if (mpg123_info2(handle_, &info) == MPG123_OK && info.vbr == MPG123_CBR && info.bitrate > 0)
        return static_cast<std::uint32_t>(info.bitrate) * 1000u;
    const std::uint64_t samples = LengthInSamples();
    const std::uint64_t size = source_->size();
    if (samples == 0 || size <= audioStart_) return 0;
    return static_cast<std::uint32_t>((size - audioStart_) * 8u * static_cast<std::uint64_t>(rate_) / samples);
}

}  // namespace mp3wave::mpeg
