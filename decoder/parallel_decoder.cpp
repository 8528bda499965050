// Parallel decoding of one MPEG audio stream, byte for byte as one decoder
// gives it (see parallel_decoder.h for why each stretch comes out exact).
#include "parallel_decoder.h"

#include <mpg123.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>

#include "cpu_count.h"
#include "decoder_calls.h"
#include "decoder_setup.h"
#include "self_check_stream.h"

namespace mp3wave::mpeg {
namespace {

// Past this many threads the stretches come no faster (measured with the
// benchmarks: memory bandwidth and the caller's writing set the pace).
constexpr unsigned kMaxThreads = 8;
// A stream offers at least this much before its decoding is spread: the codec
// driver counts the bytes fed up to the end of the call in which the stream's
// format becomes known, the reader the stream's size.
constexpr std::uint64_t kMinParallelBytes = 64 * 1024;
// The furthest a lead-in reaches back, in frames.
constexpr std::int64_t kMaxLeadIn = 64;
// libmpg123's resampling phase repeats after at most 512 frames.
constexpr std::int64_t kTailAlign = 512;
// A stretch holds at least this many samples a channel (96 frames of MPEG-1
// Layer III): enough that its lead-in costs little. With two workers, where
// every CPU decodes, stretches twice as long halve that cost; with more, the
// stretches in flight would hold too much memory.
constexpr std::int64_t kStretchSamples = 110592;
// The longest MPEG audio frame: MPEG-2.5 Layer II or III at 160 kbit/s and
// 8 kHz, padded (144 x 160000 / 8000 + 1).
constexpr std::uint64_t kMaxFrameBytes = 2881;
// Frames that may fail to decode before a decoder gives up on its input: a
// stretch's, and the tail's in one Read.
constexpr int kStretchFaultLimit = 1000;
constexpr int kTailFaultLimit = 64;

// Decoding workers running in the whole process, shared by every stream.
std::atomic<unsigned> workersInUse{0};

unsigned ProcessorsAvailable() { return CpusAvailable(); }

// The process-wide number of decoding workers: the CPUs the process may run
// on, lowered by MP3WAVE_THREADS (read each time, so a host may change it
// between conversions; 1 or less decodes on the callers' threads only).
unsigned WorkerBudget() {
    const int forced = ForcedDecoding().threads;
    if (forced >= 0) return static_cast<unsigned>(forced);
    unsigned budget = ProcessorsAvailable();
    if (const std::string setting = ThreadsSetting(); !setting.empty()) {
        char* end = nullptr;
        const long value = std::strtol(setting.c_str(), &end, 10);
        if (end != setting.c_str() && *end == '\0' && value >= 0 && value < long(budget)) budget = unsigned(value);
    }
    return budget;
}

// Takes up to `wanted` workers from the budget: none unless at least two are
// free, since one worker beside a waiting caller decodes no faster.
unsigned TakeWorkers(unsigned wanted) {
    const unsigned budget = WorkerBudget();
    unsigned inUse = workersInUse.load(std::memory_order_relaxed);
    for (;;) {
        const unsigned granted = inUse >= budget ? 0 : std::min(wanted, budget - inUse);
        if (granted < 2) return 0;
        if (workersInUse.compare_exchange_weak(inUse, inUse + granted, std::memory_order_relaxed)) return granted;
    }
}

// The sampling rate of the frame that `h` decoded last.
long DecodedFrameRate(mpg123_handle* h) {
    mpg123_frameinfo2 info{};
    return mpg123_info2(h, &info) == MPG123_OK ? info.rate : 0;
}

// Whether this process decodes in parallel: the self-check's verdict, reached
// the first time a stream would be decoded in parallel (again after a test
// asked for another round).
std::mutex selfCheckMutex;
int selfCheckRound = -1;
bool selfCheckPassed = false;

bool ParallelDecodingTrusted() {
    std::lock_guard<std::mutex> lock(selfCheckMutex);
    const int round = SelfCheckRound();
    if (round != selfCheckRound) {
        selfCheckPassed = ParallelDecoder::SelfCheck();
        selfCheckRound = round;
    }
    return selfCheckPassed;
}

}  // namespace

unsigned ParallelDecodeThreads() {
    const int forced = ForcedDecoding().threads;
    if (forced >= 0) return forced <= 1 ? 0u : static_cast<unsigned>(forced);
    const unsigned budget = WorkerBudget();
    return budget <= 1 ? 0u : std::min(budget, kMaxThreads);
}

std::uint64_t ParallelDecodeMinBytes() {
    const std::int64_t forced = ForcedDecoding().minBytes;
    return forced >= 0 ? static_cast<std::uint64_t>(forced) : kMinParallelBytes;
}

struct ParallelDecoder::Shadow {
    ~Shadow() { mpg123_delete(handle); }
    mpg123_handle* handle = nullptr;    // one decoder over the whole stream
    std::vector<std::uint8_t> waiting;  // PCM handed out that the shadow has not reached
    std::vector<std::uint8_t> ahead;    // the shadow's PCM not yet handed out
    std::uint64_t compared = 0;
};

ParallelDecoder::ParallelDecoder(DecoderSetup setup, unsigned threads)
    : setup_(setup), threads_(std::max(1u, threads)) {}

ParallelDecoder::~ParallelDecoder() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    if (tailHandle_ != nullptr) mpg123_delete(tailHandle_);
    if (state_ != State::Offered && !selfCheck_) workersInUse.fetch_sub(threads_, std::memory_order_relaxed);
}

ParallelDecoder::Job::~Job() {
    if (handle != nullptr) mpg123_delete(handle);
}

// The self-check's decoders are made and fed past the platform's calls, which
// the tests count and fail on purpose.
mpg123_handle* ParallelDecoder::MakeHandle(const Shape& shape) {
    return SetUpHandle(shape.setup, false, !shape.selfCheck);
}

bool ParallelDecoder::Feed(mpg123_handle* h, const std::uint8_t* bytes, std::size_t count) const {
    if (selfCheck_) return mpg123_feed(h, bytes, count) == MPG123_OK;
    return FeedDecoder(h, bytes, count);
}

// Parallel and one decoder over the built-in stream, whose stretches are a few
// frames long so that it needs every rule: lead-ins without their reservoir,
// the rejected frame and the tail's take-over, resampled frames in the tail.
bool ParallelDecoder::SelfCheck() {
    const DecoderSetup setup{22050, 1, false};
    mpg123_handle* one = SetUpHandle(setup, false, false);
    if (one == nullptr) return false;
    std::vector<std::uint8_t> expected;
    mpg123_feed(one, kSelfCheckChain, sizeof kSelfCheckChain);
    mpg123_feed(one, kSelfCheckRest, sizeof kSelfCheckRest);
    for (;;) {
        off_t num = 0;
        unsigned char* audio = nullptr;
        std::size_t bytes = 0;
        const int result = mpg123_decode_frame(one, &num, &audio, &bytes);
        if (result == MPG123_OK && audio != nullptr) expected.insert(expected.end(), audio, audio + bytes);
        if (result == MPG123_NEED_MORE || result == MPG123_DONE) break;
    }
    mpg123_delete(one);
    try {
        ParallelDecoder parallel(setup, 2);
        parallel.selfCheck_ = true;
        parallel.Push(kSelfCheckChain, sizeof kSelfCheckChain);
        if (!parallel.Start(GaplessTrim{})) return false;
        parallel.Push(kSelfCheckRest, sizeof kSelfCheckRest);
        std::vector<std::uint8_t> pcm(expected.size() + 4096);
        std::size_t got = 0;
        for (;;) {
            const std::size_t n = parallel.Read(pcm.data() + got, pcm.size() - got, Wait::All);
            got += n;
            if (parallel.Failed()) return false;
            if (n == 0 && !parallel.HasPending()) break;
            if (got == pcm.size()) return false;
        }
        // The stream went to the stretches and then to the tail.
        return got == expected.size() && std::memcmp(pcm.data(), expected.data(), got) == 0 &&
               parallel.state_ == State::Tail && parallel.stretchFrames_ == 72;
    } catch (...) {
        return false;
    }
}

// Every decoder of the stream decodes without libmpg123's gapless trim
// (Start's trim is applied to the PCM handed out) except the test builds'
// shadow, which is the one decoder the caller would have had.
mpg123_handle* ParallelDecoder::SetUpHandle(const DecoderSetup& setup, bool gapless, bool platformCall) {
    DecoderOptions options;
    options.gapless = gapless;
    options.rate = setup.rate;
    options.channels = setup.channels;
    options.forceFormat = setup.forceFormat;
    options.platformCall = platformCall;
    return MakeDecoder(options);
}

void ParallelDecoder::Push(const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) return;
    if (shadow_ != nullptr) mpg123_feed(shadow_->handle, bytes, count);
    if (state_ == State::Tail) {
        // Past a break the tail decoder takes the bytes as they come.
        if (tailHandle_ != nullptr && !Feed(tailHandle_, bytes, count)) Fail();
        tailHolds_ = true;
        base_ += count;
        return;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + count);
}

bool ParallelDecoder::Start(const GaplessTrim& trim) {
    // ID3v2 tags, then an optional Xing/Info frame, then the audio frames.
    // A tag that libmpg123 refuses ends the chain, and no frame is found there.
    std::uint64_t at = Id3v2ChainEnd([this](std::uint64_t offset, std::uint8_t* head) {
        if (buffer_.size() < offset + kId3v2HeaderBytes) return false;
        std::memcpy(head, buffer_.data() + offset, kId3v2HeaderBytes);
        return true;
    });
    FrameInfo first;
    if (buffer_.size() < at ||
        !ParseFrame(buffer_.data() + at, static_cast<std::size_t>(buffer_.size() - at), &first) ||
        buffer_.size() < at + first.size)
        return false;
    if (first.rate != setup_.rate || first.channels != setup_.channels) return false;
    const TagFrame tag = ReadTagFrame(buffer_.data() + at, first.size, first);
    if (tag.vbri) return false;
    if (tag.xing) {
        // A Xing/Info frame whose trim was not read: not a case modelled here.
        if (trim.requested && !trim.active) return false;
        // The trim follows the tag's own frame count; a tag that states none
        // (or 0) leaves libmpg123 trimming nothing, while its length then is an
        // estimate: not modelled either.
        if (trim.active && tag.frames != trim.frames) return false;
        at += first.size;
    }
    shape_ = std::make_shared<const Shape>(Shape{setup_, trim, first, static_cast<std::size_t>(setup_.channels) * 2,
                                                 selfCheck_, selfCheck_ && SelfCheckBreaksARule()});
    align_ = static_cast<int>(512 / std::gcd(512, first.samples));
    depth_ = (first.layer == 1 || (first.layer == 3 && first.version != 3)) ? 2 : 1;
    if (trim.active && trim.begin / first.samples > 1) return false;
    scanAt_ = at;
    Scan();
    if (frames_.empty() || frames_.front().info.backstep != 0) return false;
    // A chain that breaks within what was offered, or is shorter than two
    // alignment periods, is decoded sequentially: each stretch's first frame
    // must be followed by another of the chain, which a fresh decoder checks
    // its first header against.
    if (broken_ || frames_.size() < static_cast<std::size_t>(2 * align_) + 1) return false;
    // The workers come from the process's budget; without two of them the
    // caller decodes the stream itself. The self-check takes none from it and
    // cuts stretches of two alignment periods.
    if (selfCheck_) {
        jobFrames_ = 2 * align_;
    } else {
        if (!ParallelDecodingTrusted()) return false;
        threads_ = TakeWorkers(threads_);
        if (threads_ == 0) return false;
        jobFrames_ = std::max<std::int64_t>(align_, kStretchSamples * (threads_ <= 2 ? 2 : 1) / first.samples);
    }
    state_ = State::Stretches;
#if defined(MP3WAVE_PARALLEL_SHADOW)
    // Not through NewDecoder and FeedDecoder, whose calls the tests count
    // and fail on purpose. The self-check compares on its own, and a test
    // breaks it on purpose.
    mpg123_handle* h = selfCheck_ ? nullptr : SetUpHandle(setup_, trim.requested, false);
    if (h != nullptr) {
        shadow_ = std::make_unique<Shadow>();
        shadow_->handle = h;
        mpg123_feed(h, buffer_.data(), buffer_.size());
    }
#endif
    return true;
}

void ParallelDecoder::Scan() {
    if (broken_) return;
    for (;;) {
        const std::size_t pos = static_cast<std::size_t>(scanAt_ - base_);
        if (buffer_.size() < pos + 8) return;
        FrameInfo f;
        if (!ParseFrame(buffer_.data() + pos, buffer_.size() - pos, &f) || !SameKind(f, shape_->kind) ||
            (f.layer == 3 && std::int64_t{f.backstep} > validBytes_)) {
            broken_ = true;
            return;
        }
        if (buffer_.size() < pos + f.size) return;
        if (f.layer == 3) validBytes_ = static_cast<std::int64_t>(f.mainBytes) + f.backstep;
        frames_.push_back(Frame{scanAt_, f});
        scanAt_ += f.size;
    }
}

// The lead-in for a stretch whose first kept frame is `target`: its first
// frame on a multiple of `align` (so that the synthesis filter's ring buffer
// is in the same phase), at most `reach` frames back, and every frame from
// target - depth_ on finding its reservoir bytes among those fed. The stream's
// first frame always starts an exact lead-in: it is fed from the stream's
// first byte, as the one decoder was.
bool ParallelDecoder::FindLeadIn(std::int64_t target, std::int64_t align, std::int64_t reach, LeadIn* leadIn) const {
    const std::int64_t lastIndex = framesBase_ + static_cast<std::int64_t>(frames_.size());
    const std::int64_t mustBeExact = target - depth_;
    for (std::int64_t start = std::max<std::int64_t>(0, mustBeExact) / align * align;
         start >= framesBase_ && target - start <= reach; start -= align) {
        if (start == 0) {
            *leadIn = {0, 0};
            return true;
        }
        if (start > mustBeExact) continue;
        const FrameInfo& first = FrameAt(start).info;
        // Layers I and II keep no reservoir; a Layer III frame that reaches
        // back for none is exact itself.
        if (shape_->kind.layer != 3 || first.backstep == 0) {
            *leadIn = {start, start};
            return true;
        }
        // The reservoir bytes a fresh decoder holds: what it was fed of main
        // data since its first frame.
        std::int64_t held = static_cast<std::int64_t>(first.mainBytes);
        for (std::int64_t frame = start + 1; frame <= mustBeExact && frame < lastIndex; ++frame) {
            const FrameInfo& f = FrameAt(frame).info;
            if (std::int64_t{f.backstep} <= held) {
                *leadIn = {start, frame};
                return true;
            }
            held = static_cast<std::int64_t>(f.mainBytes) + std::min<std::int64_t>(f.backstep, held);
        }
    }
    return false;
}

// A lead-in frame that reaches back for more reservoir bytes than the fresh
// decoder holds is one libmpg123 decodes as silence: it rewrites the frame's
// main_data_begin to what it holds and clears the rest of the side
// information. For MPEG-2 and 2.5 it leaves the second byte, whose bits then
// make a frame that may fail to decode, skip the synthesis filter and so shift
// its phase for the rest of the stretch. The copy fed to the stretch's decoder
// gets the rewrite in full, as an MPEG-1 frame does.
void ParallelDecoder::SilenceLeadIn(const LeadIn& leadIn, std::uint64_t inputOffset,
                                    std::vector<std::uint8_t>& input) const {
    if (shape_->kind.layer != 3) return;
    const bool lsf = shape_->kind.version != 3;
    const std::int64_t reservoirLimit = lsf ? 255 : 511;
    std::int64_t held = 0;  // libmpg123's count of reservoir bytes
    for (std::int64_t index = leadIn.start; index < leadIn.exactFrom; ++index) {
        const Frame& frame = FrameAt(index);
        if (std::int64_t{frame.info.backstep} > held) {
            std::uint8_t* header = input.data() + (frame.offset - inputOffset);
            std::uint8_t* side = header + ((header[1] & 1) == 0 ? 6 : 4);
            std::memset(side, 0, SideInformationBytes(lsf, frame.info.channels));
            if (lsf) {
                side[0] = static_cast<std::uint8_t>(held);
            } else {
                side[0] = static_cast<std::uint8_t>(held >> 1);
                side[1] = static_cast<std::uint8_t>((held & 1) << 7);
            }
        }
        held = std::min(reservoirLimit, held + static_cast<std::int64_t>(frame.info.mainBytes));
    }
}

bool ParallelDecoder::Dispatch(std::int64_t from, std::int64_t to) {
    LeadIn leadIn;
    if (!FindLeadIn(from, align_, kMaxLeadIn, &leadIn)) return false;
    auto job = std::make_shared<Job>();
    job->firstIndex = leadIn.start;
    job->keepFrom = from;
    job->keepTo = to;
    const std::int64_t lastIndex = framesBase_ + static_cast<std::int64_t>(frames_.size());
    // One frame more than kept, where there is one, so that the decoder never
    // waits for a header to finish the last kept frame.
    const std::int64_t feedTo = std::min(to + 1, lastIndex);
    // A stretch from the stream's first frame gets the bytes before it too
    // (tags, the Info frame), as the one decoder did. The bytes after the
    // last frame fed go in as far as they are there, up to a frame's length:
    // a decoder confirms its first header with the one after it.
    const std::uint64_t begin = leadIn.start == 0 ? 0 : FrameAt(leadIn.start).offset;
    const std::uint64_t last = FrameAt(feedTo - 1).offset + FrameAt(feedTo - 1).info.size;
    const std::uint64_t end = std::min<std::uint64_t>(base_ + buffer_.size(),
                                                      last + (feedTo == to ? kMaxFrameBytes : 0));
    job->input.assign(buffer_.begin() + static_cast<std::ptrdiff_t>(begin - base_),
                      buffer_.begin() + static_cast<std::ptrdiff_t>(end - base_));
    SilenceLeadIn(leadIn, begin, job->input);
    job->inputEnd = end;
    job->coded.reserve(static_cast<std::size_t>(to - from));
    for (std::int64_t index = from; index < to; ++index) {
        const Frame& frame = FrameAt(index);
        job->coded.push_back(CodesAudio(buffer_.data() + (frame.offset - base_), frame.info));
    }
    if (!spare_.empty()) {
        job->pcm = std::move(spare_.back());
        spare_.pop_back();
    }
    job->pcm.reserve(static_cast<std::size_t>(to - from) * static_cast<std::size_t>(shape_->kind.samples) *
                     shape_->blockAlign);
    stretchFrames_ += static_cast<std::uint64_t>(to - from);
    nextCut_ = to;
    lastLeadIn_ = leadIn;
    if (!selfCheck_) CountParallelEvent(ParallelEvent::Stretch, leadIn.start);
    bool run = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(job);
        queue_.push_back(job);
        // A worker more while the queue holds more stretches than idle workers.
        if (workers_.size() < threads_ && queue_.size() > idleWorkers_) {
            try {
                workers_.emplace_back(&ParallelDecoder::Work, this, shape_);
                ++idleWorkers_;
            } catch (...) {
                run = workers_.empty();
                if (run) queue_.pop_back();
            }
        }
    }
    wake_.notify_one();
    if (run) {
        // No thread to be had: the caller decodes the stretch itself.
        mpg123_handle* h = MakeHandle(*shape_);
        if (h != nullptr) {
            DecodeJob(*job, h, *shape_);
            if (job->rejectedFrame)
                job->handle = h;
            else
                mpg123_delete(h);
        } else {
            Fail();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        job->done = true;
    }
    return true;
}

// Where the stretch from `from` ends: of the ends up to one alignment period
// short of its full length, the one after which the next stretch has the
// shortest lead-in (the full length on a tie or where none has one).
std::int64_t ParallelDecoder::StretchEnd(std::int64_t from) const {
    const std::int64_t full = from + jobFrames_;
    std::int64_t best = full;
    std::int64_t shortest = std::numeric_limits<std::int64_t>::max();
    for (std::int64_t end = full; end > full - align_ && end > from; --end) {
        LeadIn leadIn;
        if (FindLeadIn(end, align_, kMaxLeadIn, &leadIn) && end - leadIn.start < shortest) {
            shortest = end - leadIn.start;
            best = end;
        }
    }
    return best;
}

void ParallelDecoder::CutJobs(bool flush) {
    if (state_ != State::Stretches) return;
    const std::int64_t lastIndex = framesBase_ + static_cast<std::int64_t>(frames_.size());
    // A stretch without an exact lead-in, and everything after a break, is
    // decoded by one decoder to the end of the stream, started once the
    // stretches before are handed out (one of them may go on as the tail).
    while (lastIndex - nextCut_ > jobFrames_ && state_ == State::Stretches)
        if (!Dispatch(nextCut_, StretchEnd(nextCut_))) TailFrom(nextCut_);
    if (state_ == State::Stretches && (flush || broken_) && lastIndex > nextCut_ && !Dispatch(nextCut_, lastIndex))
        TailFrom(nextCut_);
    if (state_ == State::Stretches && broken_) TailFrom(lastIndex);
    Trim();
}

void ParallelDecoder::TailFrom(std::int64_t keepFrom) {
    state_ = State::TailDue;
    tailFrom_ = keepFrom;
}

// The lead-in of the tail that keeps frames from `keepFrom` on.
ParallelDecoder::LeadIn ParallelDecoder::TailLeadIn(std::int64_t keepFrom) const {
    // Past a break the decoder may meet frames of another rate, resampled with
    // a phase that libmpg123 takes from the frame number: a lead-in from a
    // multiple of kTailAlign keeps that number's residue. Where neither such a
    // lead-in nor one of the stream's own alignment is exact, the last
    // stretch's lead-in is: the tail then decodes that stretch's frames again
    // and drops them.
    // The lead-in's first frame is followed by one more of the chain, which
    // a fresh decoder checks its first header against.
    const std::int64_t target = keepFrom >= 2 ? keepFrom - 1 : keepFrom;
    LeadIn leadIn = lastLeadIn_;
    if (keepFrom > 0 && !FindLeadIn(target, kTailAlign, kTailAlign + kMaxLeadIn, &leadIn))
        FindLeadIn(target, align_, kMaxLeadIn, &leadIn);
    return leadIn;
}

void ParallelDecoder::StartTail(std::int64_t keepFrom, const LeadIn& leadIn) {
    const std::int64_t lastIndex = framesBase_ + static_cast<std::int64_t>(frames_.size());
    state_ = State::Tail;
    tail_ = std::make_shared<Job>();
    tail_->firstIndex = leadIn.start;
    tail_->keepFrom = keepFrom;
    tail_->keepTo = std::numeric_limits<std::int64_t>::max();
    const std::uint64_t from = leadIn.start == 0          ? 0
                               : leadIn.start < lastIndex ? FrameAt(leadIn.start).offset
                                                          : scanAt_;
    if (!selfCheck_) CountParallelEvent(ParallelEvent::Tail, leadIn.start);
    tailHandle_ = MakeHandle(*shape_);
    if (tailHandle_ == nullptr) Fail();
    FeedTail(from, &leadIn);
}

// The stretch whose decoder met a frame it could not decode leads to the
// tail: later stretches started from lead-ins that never saw that frame.
void ParallelDecoder::TakeOver(std::shared_ptr<Job> job) {
    if (!selfCheck_) CountParallelEvent(ParallelEvent::TakeOver, job->firstIndex);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.clear();
        jobs_.clear();
    }
    if (job->keepTo != std::numeric_limits<std::int64_t>::max()) {
        // The stretch kept only its own frames: a fresh decoder takes the rest,
        // from a lead-in on a multiple of kTailAlign that decodes the rejected
        // frame again. Without one, the rest cannot be shown to be exact.
        LeadIn leadIn;
        if (!FindLeadIn(job->rejectedAt, kTailAlign, kTailAlign + kMaxLeadIn, &leadIn)) {
            state_ = State::Tail;
            tail_ = std::move(job);
            return Fail(Failure::PhaseMismatch);
        }
        return StartTail(job->keepTo, leadIn);
    }
    tailHandle_ = job->handle;
    job->handle = nullptr;
    const std::uint64_t from = job->inputEnd;
    tail_ = std::move(job);
    state_ = State::Tail;
    FeedTail(from, nullptr);
}

// Feeds the tail decoder the input from stream offset `from` on; the input
// then goes to it as it comes.
void ParallelDecoder::FeedTail(std::uint64_t from, const LeadIn* leadIn) {
    if (tailHandle_ != nullptr && base_ + buffer_.size() > from) {
        std::vector<std::uint8_t> input(buffer_.begin() + static_cast<std::ptrdiff_t>(from - base_), buffer_.end());
        if (leadIn != nullptr) SilenceLeadIn(*leadIn, from, input);
        if (!Feed(tailHandle_, input.data(), input.size())) Fail();
    }
    tailHolds_ = true;
    base_ += buffer_.size();
    std::vector<std::uint8_t>().swap(buffer_);
    frames_.clear();
}

// Drops the input that no later stretch can need.
void ParallelDecoder::Trim() {
    if (state_ == State::Tail) return;
    // A tail from nextCut_ on may start up to kTailAlign + kMaxLeadIn frames
    // earlier.
    std::int64_t keepFrom = nextCut_ - kTailAlign - kMaxLeadIn - align_;
    std::uint64_t oldestInputEnd = std::numeric_limits<std::uint64_t>::max();
    {
        // A stretch still out may go on as the tail from the end of its input,
        // or lead to a tail that decodes one of its frames again from a
        // multiple of kTailAlign within kTailAlign + kMaxLeadIn frames before it.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!jobs_.empty()) {
            const std::int64_t reach = jobs_.front()->keepFrom - kTailAlign - kMaxLeadIn;
            keepFrom = std::min(keepFrom, reach <= 0 ? 0 : (reach + kTailAlign - 1) / kTailAlign * kTailAlign);
            oldestInputEnd = jobs_.front()->inputEnd;
        }
    }
    keepFrom = std::max(framesBase_, keepFrom);
    while (framesBase_ < keepFrom) {
        frames_.pop_front();
        ++framesBase_;
    }
    std::uint64_t offset = framesBase_ == 0 ? 0 : frames_.empty() ? scanAt_ : frames_.front().offset;
    offset = std::min(offset, oldestInputEnd);
    const std::size_t dead = static_cast<std::size_t>(std::min<std::uint64_t>(offset - base_, buffer_.size()));
    if (dead > (1u << 20) || (dead > 0 && dead * 2 > buffer_.size())) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(dead));
        base_ += dead;
    }
}

void ParallelDecoder::Work(std::shared_ptr<const Shape> shape) {
    mpg123_handle* handle = nullptr;
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) break;
            job = queue_.front();
            queue_.pop_front();
            --idleWorkers_;
        }
        // A fresh decoder for every stretch: nothing of one stretch reaches the next.
        if (handle != nullptr) mpg123_delete(handle);
        handle = MakeHandle(*shape);
        if (handle != nullptr)
            DecodeJob(*job, handle, *shape);
        else
            Fail();
        if (job->rejectedFrame) {
            job->handle = handle;
            handle = nullptr;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job->done = true;
            ++idleWorkers_;
        }
        finished_.notify_all();
    }
    if (handle != nullptr) mpg123_delete(handle);
}

void ParallelDecoder::DecodeJob(Job& job, mpg123_handle* h, const Shape& shape) {
    // Nothing may leave a worker thread: a stretch that runs out of memory
    // fails the stream.
    try {
        if (!Feed(h, job.input.data(), job.input.size())) return Fail();
        bool needsInput = false;
        DecodeFrames(job, h, kStretchFaultLimit, shape, &needsInput);
    } catch (...) {
        Fail();
    }
}

void ParallelDecoder::Fail(Failure reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure_ == Failure::None) failure_ = reason;
}

bool ParallelDecoder::Failed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_ != Failure::None;
}

ParallelDecoder::Failure ParallelDecoder::FailureReason() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

// Decodes what `h` holds into `job` until it needs more input (`needsInput`
// then true), or until `faultLimit` frames have failed. False where a frame
// cannot be shown to be the one decoder's.
bool ParallelDecoder::DecodeFrames(Job& job, mpg123_handle* h, int faultLimit, const Shape& shape, bool* needsInput) {
    *needsInput = false;
    for (int faults = 0; faults < faultLimit;) {
        off_t num = 0;
        unsigned char* audio = nullptr;
        std::size_t bytes = 0;
        const int result = mpg123_decode_frame(h, &num, &audio, &bytes);
        if (result == MPG123_OK) {
            if (bytes == 0 || audio == nullptr) continue;
            // A tail whose frame count disagrees with the one decoder's modulo
            // kTailAlign resamples a frame of another rate with another phase.
            if (job.keepTo == std::numeric_limits<std::int64_t>::max() && job.firstIndex % kTailAlign != 0 &&
                DecodedFrameRate(h) != shape.setup.rate)
                return false;
            Keep(job, job.firstIndex + num, audio, bytes, shape);
        } else if (result == MPG123_NEW_FORMAT) {
            continue;
        } else if (result == MPG123_NEED_MORE || result == MPG123_DONE) {
            *needsInput = true;
            break;
        } else {
            ++faults;
        }
    }
    return true;
}

// libmpg123 fills the output of a frame it could not decode from the failed
// granule on with zeros, skipping the synthesis filter for it: the phase of
// the filter's ring buffer moves against a decoder that never saw the frame.
// A frame that codes audio and whose last granule comes out as nothing but
// zeros is taken for such a frame (real audio that quiet costs only speed).
bool ParallelDecoder::EndsInFiller(const std::uint8_t* audio, std::size_t bytes, const Shape& shape) {
    const std::size_t granule = static_cast<std::size_t>(shape.kind.layer == 3 ? 576 : shape.kind.samples) *
                                shape.blockAlign;
    if (bytes < granule) return false;
    return std::all_of(audio + bytes - granule, audio + bytes, [](std::uint8_t b) { return b == 0; });
}

// Appends a frame's PCM, trimmed as libmpg123's gapless handling trims it for
// the whole stream.
void ParallelDecoder::Keep(Job& job, std::int64_t index, const std::uint8_t* audio, std::size_t bytes,
                           const Shape& shape) {
    if (index < job.keepFrom || index >= job.keepTo) return;
    // The tail, and a stretch that goes on as the tail, keep every frame.
    const bool stretch = job.keepTo != std::numeric_limits<std::int64_t>::max();
    if (stretch && !job.rejectedFrame && !shape.missFiller &&
        job.coded[static_cast<std::size_t>(index - job.keepFrom)] && EndsInFiller(audio, bytes, shape)) {
        job.rejectedFrame = true;
        job.rejectedAt = index;
        if (job.firstIndex % kTailAlign == 0) job.keepTo = std::numeric_limits<std::int64_t>::max();
    }
    std::int64_t lo = 0;
    std::int64_t hi = static_cast<std::int64_t>(bytes / shape.blockAlign);
    if (shape.trim.active && index < shape.trim.frames) {
        // libmpg123 turns the trim into a frame and an offset within it once,
        // from the first frame's length, and cuts by those: a frame resampled
        // from another rate, longer or shorter, is kept whole before the last
        // frame and cut to that offset in it.
        const std::int64_t samples = shape.kind.samples;
        const auto floorDiv = [](std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); };
        const std::int64_t firstFrame = floorDiv(shape.trim.begin, samples);
        const std::int64_t lastFrame = floorDiv(shape.trim.end, samples);
        if (index > lastFrame)
            hi = 0;
        else if (index == lastFrame)
            hi = std::min<std::int64_t>(hi, shape.trim.end - lastFrame * samples);
        if (index < firstFrame)
            lo = hi;
        else if (index == firstFrame)
            lo = shape.trim.begin - firstFrame * samples;
    }
    if (hi <= lo) return;
    job.pcm.insert(job.pcm.end(), audio + lo * static_cast<std::int64_t>(shape.blockAlign),
                   audio + hi * static_cast<std::int64_t>(shape.blockAlign));
}

// The buffer of a stretch handed out serves a later one: its pages are in
// memory already.
void ParallelDecoder::Recycle(std::vector<std::uint8_t>&& pcm) {
    pcm.clear();
    if (spare_.size() <= threads_) spare_.push_back(std::move(pcm));
}

void ParallelDecoder::DecodeTail() {
    if (tailHandle_ == nullptr) {
        tailHolds_ = false;
        return;
    }
    // Handed-out PCM goes before more is decoded.
    if (tail_->handedOut == tail_->pcm.size()) {
        tail_->pcm.clear();
        tail_->handedOut = 0;
    }
    bool needsInput = false;
    if (!DecodeFrames(*tail_, tailHandle_, kTailFaultLimit, *shape_, &needsInput)) Fail(Failure::PhaseMismatch);
    tailHolds_ = !needsInput;
}

std::size_t ParallelDecoder::Read(std::uint8_t* destination, std::size_t capacity, Wait wait) {
    const std::size_t out = ReadDecoded(destination, capacity, wait);
    if (shadow_ != nullptr && out > 0) CompareWithShadow(destination, out);
    return out;
}

// The test builds' shadow: one decoder, set up as the driver's own (with
// libmpg123's gapless trim where it was asked for), fed every byte pushed;
// the PCM handed out must be its PCM, byte for byte, or the process ends.
void ParallelDecoder::CompareWithShadow(const std::uint8_t* pcm, std::size_t bytes) {
    shadow_->waiting.insert(shadow_->waiting.end(), pcm, pcm + bytes);
    for (;;) {
        const std::size_t n = std::min(shadow_->waiting.size(), shadow_->ahead.size());
        if (n > 0 && std::memcmp(shadow_->waiting.data(), shadow_->ahead.data(), n) != 0) {
            std::fprintf(stderr, "parallel decoding differs from one decoder within PCM bytes %llu to %llu\n",
                         static_cast<unsigned long long>(shadow_->compared),
                         static_cast<unsigned long long>(shadow_->compared + n));
            std::abort();
        }
        shadow_->waiting.erase(shadow_->waiting.begin(), shadow_->waiting.begin() + static_cast<std::ptrdiff_t>(n));
        shadow_->ahead.erase(shadow_->ahead.begin(), shadow_->ahead.begin() + static_cast<std::ptrdiff_t>(n));
        shadow_->compared += n;
        if (shadow_->waiting.empty()) return;
        off_t num = 0;
        unsigned char* audio = nullptr;
        std::size_t got = 0;
        const int result = mpg123_decode_frame(shadow_->handle, &num, &audio, &got);
        // What the shadow cannot decode yet is compared at a later Read.
        if (result == MPG123_NEED_MORE || result == MPG123_DONE) return;
        if (result == MPG123_OK && audio != nullptr) shadow_->ahead.insert(shadow_->ahead.end(), audio, audio + got);
    }
}

std::size_t ParallelDecoder::ReadDecoded(std::uint8_t* destination, std::size_t capacity, Wait wait) {
    const bool flush = wait == Wait::All;
    if (state_ == State::Offered) return 0;
    capacity -= capacity % shape_->blockAlign;
    Scan();
    CutJobs(flush);
    if (Failed()) return 0;
    std::size_t out = 0;
    while (out < capacity) {
        std::shared_ptr<Job> front;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (jobs_.empty()) break;
            front = jobs_.front();
            if (!front->done) {
                // Wait when all is to be handed out, when more stretches are
                // out than there are workers, or (unless the caller can give
                // more input first) when nothing was handed out yet.
                if (!flush && jobs_.size() <= threads_ && (out > 0 || wait == Wait::WhileBusy)) return out;
                finished_.wait(lock, [&] { return front->done; });
            }
        }
        if (Failed()) return 0;
        const std::size_t n = std::min(capacity - out, front->pcm.size() - front->handedOut);
        if (n > 0) std::memcpy(destination + out, front->pcm.data() + front->handedOut, n);
        front->handedOut += n;
        out += n;
        if (front->handedOut == front->pcm.size()) {
            if (front->rejectedFrame) {
                TakeOver(front);
                break;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                jobs_.pop_front();
            }
            Recycle(std::move(front->pcm));
        }
    }
    if (out < capacity && state_ == State::TailDue) {
        bool handedOut;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            handedOut = jobs_.empty();
        }
        if (handedOut) StartTail(tailFrom_, TailLeadIn(tailFrom_));
    }
    if (out < capacity && state_ == State::Tail) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!jobs_.empty()) return out;
        }
        // The PCM decoded before, then what the tail decoder holds of the
        // input pushed so far: PCM that waited for a later Read would be
        // lost where the caller takes a short Read for the end.
        for (bool decoded = false;;) {
            const std::size_t n = std::min(capacity - out, tail_->pcm.size() - tail_->handedOut);
            if (n > 0) std::memcpy(destination + out, tail_->pcm.data() + tail_->handedOut, n);
            tail_->handedOut += n;
            out += n;
            // Once a Read: the fault limit bounds the work of one call, and
            // HasPending says that the decoder holds more.
            if (out == capacity || decoded || !tailHolds_) break;
            DecodeTail();
            decoded = true;
            if (Failed()) return 0;
        }
    }
    return out;
}

bool ParallelDecoder::WantsInput() {
    Scan();
    CutJobs(false);
    if (state_ != State::Stretches) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    return jobs_.size() <= threads_;
}

bool ParallelDecoder::HasPending() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !jobs_.empty() || state_ == State::TailDue ||
           (state_ == State::Tail && (tail_->handedOut < tail_->pcm.size() || tailHolds_));
}

}  // namespace mp3wave::mpeg
