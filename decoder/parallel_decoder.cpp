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
// A stretch holds at least this many samples a channel (96 frames of MPEG-1
// Layer III): enough that its lead-in costs little. With two workers, where
// every CPU decodes, stretches twice as long halve that cost; with more, the
// stretches in flight would hold too much memory.
constexpr std::int64_t kStretchSamples = 110592;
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
Mutex selfCheckMutex;
int selfCheckRound = -1;
bool selfCheckPassed = false;

bool ParallelDecodingTrusted() {
    std::lock_guard<Mutex> lock(selfCheckMutex);
    const int round = SelfCheckRound();
    if (round != selfCheckRound) {
        selfCheckPassed = ParallelDecoder::SelfCheck();
        selfCheckRound = round;
    }
    return selfCheckPassed;
}

// The test builds end the process where the job roles or the caller's states
// move as they may not; the shipped build does not check.
#if defined(MP3WAVE_PLATFORM_TESTING)
[[noreturn]] void BrokenInvariant(const char* condition, int line) {
    std::fprintf(stderr, "parallel_decoder.cpp:%d: %s does not hold\n", line, condition);
    std::abort();
}
#define DECODER_INVARIANT(condition) ((condition) ? void(0) : BrokenInvariant(#condition, __LINE__))
#else
#define DECODER_INVARIANT(condition) void(0)
#endif

// A chain frame's description for the planning.
ChainFrame Described(std::uint64_t offset, const FrameInfo& info) {
    return ChainFrame{offset, info.size, static_cast<std::int64_t>(info.mainBytes), std::int64_t{info.backstep}};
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
    pool_.reset();
    if (state_ != State::Offered && !selfCheck_) workersInUse.fetch_sub(threads_, std::memory_order_relaxed);
}

ParallelDecoder::Job::~Job() {
    if (handle != nullptr) mpg123_delete(handle);
}

void ParallelDecoder::Job::BecomeTail(std::int64_t rejected) {
    DECODER_INVARIANT(role == Role::Stretch && !rejectedAt && firstIndex % kTailAlign == 0);
    role = Role::Tail;
    rejectedAt = rejected;
}

// Offered -> Stretches -> (TailDue ->) Tail: a stretch may lead to the tail
// before every frame has gone to a stretch.
void ParallelDecoder::MoveTo(State next) {
    DECODER_INVARIANT((state_ == State::Offered && next == State::Stretches) ||
                      (state_ == State::Stretches && (next == State::TailDue || next == State::Tail)) ||
                      (state_ == State::TailDue && next == State::Tail));
    state_ = next;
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
        if (tail_->handle != nullptr && !Feed(tail_->handle, bytes, count)) Fail();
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
    rules_ = RulesFor(first.version, first.layer, first.samples);
    if (trim.active && trim.begin / first.samples > 1) return false;
    scanAt_ = at;
    Scan();
    if (chain_.empty() || chain_.at(0).backstep != 0) return false;
    // A chain that breaks within what was offered, or is shorter than two
    // alignment periods, is decoded sequentially: each stretch's first frame
    // must be followed by another of the chain, which a fresh decoder checks
    // its first header against.
    if (chain_.ended() || chain_.end() < 2 * rules_.align + 1) return false;
    // The workers come from the process's budget; without two of them the
    // caller decodes the stream itself. The self-check takes none from it,
    // cuts stretches of two alignment periods and decodes them on the
    // caller's thread: its rules are the stretches' whichever thread decodes
    // them, and starting threads for it would delay the first conversion.
    if (selfCheck_) {
        jobFrames_ = 2 * rules_.align;
    } else {
        if (!ParallelDecodingTrusted()) return false;
        threads_ = TakeWorkers(threads_);
        if (threads_ == 0) return false;
        jobFrames_ = std::max<std::int64_t>(rules_.align, kStretchSamples * (threads_ <= 2 ? 2 : 1) / first.samples);
    }
    // From here the destructor gives the workers back.
    MoveTo(State::Stretches);
    pool_ = std::make_unique<WorkerPool>(selfCheck_ ? 0 : threads_);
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

// Extends the chain by the frames whose bytes are in: each header where the one
// before ends, of the first audio frame's kind, its reservoir covered.
void ParallelDecoder::Scan() {
    if (chain_.ended()) return;
    for (;;) {
        const std::size_t pos = static_cast<std::size_t>(scanAt_ - base_);
        if (buffer_.size() < pos + 8) return;
        FrameInfo f;
        if (!ParseFrame(buffer_.data() + pos, buffer_.size() - pos, &f) || !SameKind(f, shape_->kind) ||
            !chain_.Covers(Described(scanAt_, f))) {
            chain_.End();
            return;
        }
        if (buffer_.size() < pos + f.size) return;
        chain_.Append(Described(scanAt_, f));
        scanAt_ += f.size;
    }
}

// libmpg123 decodes a lead-in frame that reaches back for more reservoir bytes
// than the fresh decoder holds as silence: it rewrites the frame's
// main_data_begin to what it holds and clears the rest of the side
// information. For MPEG-2 and 2.5 it leaves the second byte, whose bits then
// make a frame that may fail to decode, skip the synthesis filter and so shift
// its phase for the rest of the stretch. The copy fed to the decoder gets the
// rewrite in full, as an MPEG-1 frame does.
void ParallelDecoder::SilenceLeadIn(const LeadIn& leadIn, std::uint64_t inputOffset,
                                    std::vector<std::uint8_t>& input) const {
    if (shape_->kind.layer != 3) return;
    const bool lsf = shape_->kind.version != 3;
    for (const SilencedFrame& silenced : SilencedFrames(chain_, leadIn)) {
        // Below the backstep that reached further, so it fits the field.
        DECODER_INVARIANT(silenced.backstep < (lsf ? 256 : 512));
        std::uint8_t* header = input.data() + (chain_.at(silenced.index).offset - inputOffset);
        std::uint8_t* side = header + ((header[1] & 1) == 0 ? 6 : 4);
        std::memset(side, 0, SideInformationBytes(lsf, shape_->kind.channels));
        if (lsf) {
            side[0] = static_cast<std::uint8_t>(silenced.backstep);
        } else {
            side[0] = static_cast<std::uint8_t>(silenced.backstep >> 1);
            side[1] = static_cast<std::uint8_t>((silenced.backstep & 1) << 7);
        }
    }
}

// Cuts the stretch that keeps [from, to) and hands it to a worker; false where
// it has no exact lead-in.
bool ParallelDecoder::Dispatch(std::int64_t from, std::int64_t to) {
    const std::optional<LeadIn> leadIn = StretchLeadIn(chain_, rules_, from);
    if (!leadIn) return false;
    std::shared_ptr<Job> job = MakeStretch(PlanStretch(chain_, *leadIn, from, to, base_ + buffer_.size()));
    stretchFrames_ += static_cast<std::uint64_t>(to - from);
    nextCut_ = to;
    lastLeadIn_ = *leadIn;
    if (!selfCheck_) CountParallelEvent(ParallelEvent::Stretch, leadIn->start);
    Enqueue(std::move(job));
    return true;
}

// A stretch's job: its input (the lead-in silenced), which of its frames code
// audio, and a buffer for its PCM.
std::shared_ptr<ParallelDecoder::Job> ParallelDecoder::MakeStretch(const StretchPlan& plan) {
    auto job = std::make_shared<Job>(Job::Role::Stretch, plan.leadIn, plan.keepFrom);
    job->keepTo = plan.keepTo;
    job->input.assign(buffer_.begin() + static_cast<std::ptrdiff_t>(plan.inputBegin - base_),
                      buffer_.begin() + static_cast<std::ptrdiff_t>(plan.inputEnd - base_));
    SilenceLeadIn(plan.leadIn, plan.inputBegin, job->input);
    job->inputEnd = plan.inputEnd;
    job->coded.reserve(static_cast<std::size_t>(plan.keepTo - plan.keepFrom));
    for (std::int64_t index = plan.keepFrom; index < plan.keepTo; ++index) {
        const std::size_t at = static_cast<std::size_t>(chain_.at(index).offset - base_);
        job->coded.push_back(CodesAudio(buffer_.data() + at, shape_->kind));
    }
    if (!spare_.empty()) {
        job->pcm = std::move(spare_.back());
        spare_.pop_back();
    }
    job->pcm.reserve(static_cast<std::size_t>(plan.keepTo - plan.keepFrom) *
                     static_cast<std::size_t>(shape_->kind.samples) * shape_->blockAlign);
    return job;
}

// Queues the stretch for a worker; where no thread is to be had, the caller
// decodes it itself.
void ParallelDecoder::Enqueue(std::shared_ptr<Job> job) {
    {
        std::lock_guard<Mutex> lock(mutex_);
        jobs_.push_back(job);
    }
    std::shared_ptr<const Shape> shape = shape_;
    if (!pool_->Submit([this, job, shape] { RunStretch(*job, *shape); })) RunStretch(*job, *shape);
}

// A fresh decoder for every stretch: nothing of one stretch reaches the next.
// A stretch that becomes the tail keeps its decoder.
void ParallelDecoder::RunStretch(Job& job, const Shape& shape) {
    mpg123_handle* h = MakeHandle(shape);
    if (h != nullptr) {
        DecodeJob(job, h, shape);
        if (job.role == Job::Role::Tail)
            job.handle = h;
        else
            mpg123_delete(h);
    } else {
        Fail();
    }
    {
        std::lock_guard<Mutex> lock(mutex_);
        job.done = true;
    }
    finished_.notify_all();
}

void ParallelDecoder::CutJobs(bool flush) {
    if (state_ != State::Stretches) return;
    // A stretch without an exact lead-in, and everything after the chain's
    // end, is decoded by one decoder to the end of the stream, started once
    // the stretches before are handed out (one of them may become the tail).
    while (chain_.end() - nextCut_ > jobFrames_ && state_ == State::Stretches)
        if (!Dispatch(nextCut_, StretchEnd(chain_, rules_, nextCut_, jobFrames_))) TailFrom(nextCut_);
    if (state_ == State::Stretches && (flush || chain_.ended()) && chain_.end() > nextCut_ &&
        !Dispatch(nextCut_, chain_.end()))
        TailFrom(nextCut_);
    if (state_ == State::Stretches && chain_.ended()) TailFrom(chain_.end());
    Trim();
}

void ParallelDecoder::TailFrom(std::int64_t keepFrom) {
    MoveTo(State::TailDue);
    tailFrom_ = keepFrom;
}

void ParallelDecoder::StartTail(std::int64_t keepFrom, const LeadIn& leadIn) {
    // Trim keeps every frame a tail's lead-in may start on.
    DECODER_INVARIANT(leadIn.start == 0 || leadIn.start >= chain_.begin());
    MoveTo(State::Tail);
    tail_ = std::make_shared<Job>(Job::Role::Tail, leadIn, keepFrom);
    const std::uint64_t from = leadIn.start == 0             ? 0
                               : leadIn.start < chain_.end() ? chain_.at(leadIn.start).offset
                                                             : scanAt_;
    if (!selfCheck_) CountParallelEvent(ParallelEvent::Tail, leadIn.start);
    tail_->handle = MakeHandle(*shape_);
    if (tail_->handle == nullptr) Fail();
    FeedTail(from, &leadIn);
}

// The stretch whose decoder met a frame it could not decode leads to the
// tail: later stretches started from lead-ins that never saw that frame.
void ParallelDecoder::TakeOver(std::shared_ptr<Job> job) {
    DECODER_INVARIANT(job->rejectedAt.has_value());
    if (!selfCheck_) CountParallelEvent(ParallelEvent::TakeOver, job->firstIndex);
    pool_->DropWaiting();
    {
        std::lock_guard<Mutex> lock(mutex_);
        jobs_.clear();
    }
    if (job->role == Job::Role::Stretch) {
        // The stretch kept only its own frames: a fresh decoder takes the rest,
        // decoding the rejected frame again. Without a lead-in for it, the
        // rest cannot be shown to be exact.
        const std::optional<LeadIn> leadIn = TakeOverLeadIn(chain_, rules_, *job->rejectedAt);
        if (!leadIn) {
            MoveTo(State::Tail);
            tail_ = std::make_shared<Job>(Job::Role::Tail, LeadIn{}, job->keepTo);
            return Fail(Failure::PhaseMismatch);
        }
        return StartTail(job->keepTo, *leadIn);
    }
    DECODER_INVARIANT(job->handle != nullptr);
    const std::uint64_t from = job->inputEnd;
    tail_ = std::move(job);
    MoveTo(State::Tail);
    FeedTail(from, nullptr);
}

// Feeds the tail decoder the input from stream offset `from` on; the input
// then goes to it as it comes.
void ParallelDecoder::FeedTail(std::uint64_t from, const LeadIn* leadIn) {
    if (tail_->handle != nullptr && base_ + buffer_.size() > from) {
        std::vector<std::uint8_t> input(buffer_.begin() + static_cast<std::ptrdiff_t>(from - base_), buffer_.end());
        if (leadIn != nullptr) SilenceLeadIn(*leadIn, from, input);
        if (!Feed(tail_->handle, input.data(), input.size())) Fail();
    }
    tailHolds_ = true;
    base_ += buffer_.size();
    std::vector<std::uint8_t>().swap(buffer_);
    chain_.Clear();
}

// Drops the input that no later decoder can need.
void ParallelDecoder::Trim() {
    if (state_ == State::Tail) return;
    std::optional<std::int64_t> oldestOut;
    std::uint64_t oldestInputEnd = std::numeric_limits<std::uint64_t>::max();
    {
        std::lock_guard<Mutex> lock(mutex_);
        if (!jobs_.empty()) {
            oldestOut = jobs_.front()->keepFrom;
            oldestInputEnd = jobs_.front()->inputEnd;
        }
    }
    chain_.DropBefore(FirstFrameNeeded(rules_, nextCut_, oldestOut));
    std::uint64_t offset = chain_.begin() == 0 ? 0 : chain_.empty() ? scanAt_ : chain_.at(chain_.begin()).offset;
    offset = std::min(offset, oldestInputEnd);
    const std::size_t dead = static_cast<std::size_t>(std::min<std::uint64_t>(offset - base_, buffer_.size()));
    if (dead > (1u << 20) || (dead > 0 && dead * 2 > buffer_.size())) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(dead));
        base_ += dead;
    }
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
    std::lock_guard<Mutex> lock(mutex_);
    if (failure_ == Failure::None) failure_ = reason;
}

bool ParallelDecoder::Failed() {
    std::lock_guard<Mutex> lock(mutex_);
    return failure_ != Failure::None;
}

ParallelDecoder::Failure ParallelDecoder::FailureReason() {
    std::lock_guard<Mutex> lock(mutex_);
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
            if (job.role == Job::Role::Tail && job.firstIndex % kTailAlign != 0 &&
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
// the whole stream. A stretch's first rejected frame decides what it becomes.
void ParallelDecoder::Keep(Job& job, std::int64_t index, const std::uint8_t* audio, std::size_t bytes,
                           const Shape& shape) {
    if (!job.Keeps(index)) return;
    if (job.role == Job::Role::Stretch && !job.rejectedAt && !shape.missFiller &&
        job.coded[static_cast<std::size_t>(index - job.keepFrom)] && EndsInFiller(audio, bytes, shape)) {
        if (job.firstIndex % kTailAlign == 0)
            job.BecomeTail(index);
        else
            job.rejectedAt = index;
    }
    const SampleSpan kept = KeptSamples(shape.trim, shape.kind.samples, index,
                                        static_cast<std::int64_t>(bytes / shape.blockAlign));
    if (kept.end <= kept.begin) return;
    const std::int64_t blockAlign = static_cast<std::int64_t>(shape.blockAlign);
    AppendPcm(job.pcm, audio + kept.begin * blockAlign, static_cast<std::size_t>((kept.end - kept.begin) * blockAlign));
}

// The buffer of a stretch handed out serves a later one: its pages are in
// memory already.
void ParallelDecoder::Recycle(PcmBytes&& pcm) {
    pcm.clear();
    if (spare_.size() <= threads_) spare_.push_back(std::move(pcm));
}

void ParallelDecoder::DecodeTail() {
    if (tail_->handle == nullptr) {
        DECODER_INVARIANT(Failed());
        tailHolds_ = false;
        return;
    }
    // Handed-out PCM goes before more is decoded.
    if (tail_->handedOut == tail_->pcm.size()) {
        tail_->pcm.clear();
        tail_->handedOut = 0;
    }
    bool needsInput = false;
    if (!DecodeFrames(*tail_, tail_->handle, kTailFaultLimit, *shape_, &needsInput)) Fail(Failure::PhaseMismatch);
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
    if (state_ == State::Offered) return 0;
    capacity -= capacity % shape_->blockAlign;
    Scan();
    CutJobs(wait == Wait::All);
    if (Failed()) return 0;
    std::size_t out = 0;
    if (!ReadStretches(destination, capacity, wait, &out)) return 0;
    if (out < capacity && state_ == State::TailDue) {
        bool handedOut;
        {
            std::lock_guard<Mutex> lock(mutex_);
            handedOut = jobs_.empty();
        }
        if (handedOut) StartTail(tailFrom_, TailLeadIn(chain_, rules_, tailFrom_, lastLeadIn_));
    }
    if (out < capacity && state_ == State::Tail) {
        {
            std::lock_guard<Mutex> lock(mutex_);
            if (!jobs_.empty()) return out;
        }
        if (!ReadTail(destination, capacity, &out)) return 0;
    }
    return out;
}

// The stretches' PCM, in order, up to a stretch that leads to the tail, after
// the `out` bytes handed out so far; false where the stream failed while a
// stretch was awaited: that Read then hands out nothing.
bool ParallelDecoder::ReadStretches(std::uint8_t* destination, std::size_t capacity, Wait wait, std::size_t* outBytes) {
    std::size_t& out = *outBytes;
    while (out < capacity) {
        std::shared_ptr<Job> front;
        {
            std::unique_lock<Mutex> lock(mutex_);
            if (jobs_.empty()) break;
            front = jobs_.front();
            if (!front->done) {
                // Wait when all is to be handed out, when more stretches are
                // out than there are workers, or (unless the caller can give
                // more input first) when nothing was handed out yet.
                if (wait != Wait::All && jobs_.size() <= threads_ && (out > 0 || wait == Wait::WhileBusy)) return true;
                finished_.wait(lock, [&] { return front->done; });
            }
        }
        if (Failed()) return false;
        const std::size_t n = std::min(capacity - out, front->pcm.size() - front->handedOut);
        if (n > 0) CopyPcm(destination + out, front->pcm.data() + front->handedOut, n);
        front->handedOut += n;
        out += n;
        if (front->handedOut == front->pcm.size()) {
            if (front->rejectedAt) {
                TakeOver(front);
                break;
            }
            {
                std::lock_guard<Mutex> lock(mutex_);
                jobs_.pop_front();
            }
            Recycle(std::move(front->pcm));
        }
    }
    return true;
}

// The PCM the tail decoded before, then what its decoder holds of the input
// pushed so far: PCM that waited for a later Read would be lost where the
// caller takes a short Read for the end. False where decoding failed: that
// Read then hands out nothing.
bool ParallelDecoder::ReadTail(std::uint8_t* destination, std::size_t capacity, std::size_t* outBytes) {
    std::size_t& out = *outBytes;
    for (bool decoded = false;;) {
        const std::size_t n = std::min(capacity - out, tail_->pcm.size() - tail_->handedOut);
        if (n > 0) CopyPcm(destination + out, tail_->pcm.data() + tail_->handedOut, n);
        tail_->handedOut += n;
        out += n;
        // Once a Read: the fault limit bounds the work of one call, and
        // HasPending says that the decoder holds more.
        if (out == capacity || decoded || !tailHolds_) break;
        DecodeTail();
        decoded = true;
        if (Failed()) return false;
    }
    return true;
}

bool ParallelDecoder::WantsInput() {
    Scan();
    CutJobs(false);
    if (state_ != State::Stretches) return false;
    std::lock_guard<Mutex> lock(mutex_);
    return jobs_.size() <= threads_;
}

bool ParallelDecoder::HasPending() {
    std::lock_guard<Mutex> lock(mutex_);
    return !jobs_.empty() || state_ == State::TailDue ||
           (state_ == State::Tail && (tail_->handedOut < tail_->pcm.size() || tailHolds_));
}

}  // namespace mp3wave::mpeg
