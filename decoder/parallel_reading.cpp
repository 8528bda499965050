// The reader's stream through the parallel decoder.
#include "parallel_reading.h"

#include <mpg123.h>

#include <vector>

#include "gapless_trim.h"

namespace mp3wave::mpeg {
namespace {

constexpr std::size_t kChunk = 64 * 1024;
// Bytes looked at before the choice: enough for tags and a first stretch.
constexpr std::size_t kStartBytes = 256 * 1024;

}  // namespace

ParallelReading::ParallelReading(BufferedSource& source, std::int64_t parked, std::unique_ptr<ParallelDecoder> decoder)
    : source_(source), parked_(parked), decoder_(std::move(decoder)) {}

ParallelReading::~ParallelReading() { Park(); }

std::unique_ptr<ParallelReading> ParallelReading::Begin(BufferedSource& source, mpg123_handle* handle, long rate,
                                                        int channels) {
    const unsigned threads = ParallelDecodeThreads();
    if (threads < 2 || source.size() < ParallelDecodeMinBytes()) return nullptr;
    long flags = 0;
    double unused = 0;
    GaplessTrim trim;
    if (mpg123_getparam(handle, MPG123_FLAGS, &flags, &unused) != MPG123_OK ||
        !ReadGaplessTrim(handle, (flags & MPG123_GAPLESS) != 0, &trim))
        return nullptr;
    const std::int64_t parked = source.Seek(0, SEEK_CUR);
    if (parked < 0) return nullptr;
    std::unique_ptr<ParallelReading> reading(new ParallelReading(
        source, parked, std::make_unique<ParallelDecoder>(DecoderSetup{rate, channels, true}, threads)));
    while (reading->readAt_ < kStartBytes && reading->PushMore()) {
    }
    if (reading->failed_ || !reading->decoder_->Start(trim)) return nullptr;  // the destructor parks the source
    return reading;
}

void ParallelReading::Park() { source_.Seek(parked_, SEEK_SET); }

bool ParallelReading::PushMore() {
    if (inputDone_) return false;
    std::vector<std::uint8_t> chunk(kChunk);
    std::int64_t got = -1;
    if (source_.Seek(static_cast<std::int64_t>(readAt_), SEEK_SET) >= 0) got = source_.Read(chunk.data(), chunk.size());
    if (got <= 0) {
        inputDone_ = true;
        failed_ = got < 0;
        return false;
    }
    decoder_->Push(chunk.data(), static_cast<std::size_t>(got));
    readAt_ += static_cast<std::uint64_t>(got);
    return true;
}

ParallelReading::Outcome ParallelReading::Read(std::uint8_t* destination, std::size_t capacity, std::size_t* got) {
    *got = 0;
    for (;;) {
        while (!inputDone_ && decoder_->WantsInput()) PushMore();
        *got += decoder_->Read(destination + *got, capacity - *got,
                               inputDone_ ? ParallelDecoder::Wait::All : ParallelDecoder::Wait::ForSome);
        if (*got == capacity || decoder_->Failed()) break;
        if (inputDone_ && !decoder_->HasPending()) break;
        PushMore();
    }
    // A stretch that could not be decoded, or a tail out of phase, fails the
    // stream whatever came before: the reader has one answer for either.
    if (decoder_->Failed()) return Outcome::Failed;
    if (*got > 0) return Outcome::Data;
    return failed_ ? Outcome::Failed : Outcome::End;
}

}  // namespace mp3wave::mpeg
