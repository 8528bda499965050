// One MPEG audio stream decoded on several threads with the very PCM that one
// libmpg123 decoder gives for it: the stream is cut into stretches of whole
// frames, each decoded by a fresh decoder that starts a few frames earlier
// (its lead-in, whose output is dropped), and the PCM is handed out in order.
//
// Why a stretch comes out exact: the samples of a frame depend on its own bits,
// the bit reservoir (main data of earlier frames), the filterbank overlap of
// the frame before and the synthesis filter's 512 samples of history. A lead-in
// that holds every reservoir byte of the frames the stretch needs, and that
// starts on a frame whose sample position is a multiple of 512 (the synthesis
// ring buffer's period, which decides the order of its float sums), leaves the
// decoder in the state the sequential one has there. Frames are taken only
// from a clean chain: each header where the one before ends, all of one kind
// and of the output format, no free format, and no frame that reaches back for
// reservoir bytes the stream never gave. Where the chain breaks, the rest of
// the stream is decoded by one decoder from a lead-in before the break.
// docs/parallel-decoding.md numbers the rules of libmpg123 this rests on, with
// the code that enforces each and the test that checks it. lead_in_planning.h
// plans the stretches and the tail, worker_pool.h runs them; this class cuts
// them from the input, decodes them and hands out their PCM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "frame_chain.h"
#include "gapless_trim.h"
#include "lead_in_planning.h"
#include "pcm_bytes.h"
#include "thread_sync.h"
#include "worker_pool.h"

struct mpg123_handle_struct;

namespace mp3wave::mpeg {

// The output format that every decoder of the stream is held to.
struct DecoderSetup {
    long rate = 0;
    int channels = 0;
    // The reader's decoders: FORCE_RATE and MONO_MIX or FORCE_STEREO on top.
    bool forceFormat = false;
};

// Worker threads for a stream: the CPUs this process may run on, capped; 0
// when there is one CPU.
unsigned ParallelDecodeThreads();
// Stream bytes below which decoding stays on one thread.
std::uint64_t ParallelDecodeMinBytes();

class ParallelDecoder {
public:
    ParallelDecoder(DecoderSetup setup, unsigned threads);
    ~ParallelDecoder();  // ends and joins every worker
    ParallelDecoder(const ParallelDecoder&) = delete;
    ParallelDecoder& operator=(const ParallelDecoder&) = delete;

    // The stream's bytes, in order from its first byte.
    void Push(const std::uint8_t* bytes, std::size_t count);
    // Before any Read: whether the bytes so far start with a clean chain of
    // the setup's format, long enough to be worth it. On false nothing was
    // decoded and the caller decodes the stream itself.
    bool Start(const GaplessTrim& trim);
    // How Read waits for the stretch it hands out next.
    enum class Wait {
        All,        // every frame whose bytes are in is decoded and handed out
        ForSome,    // for the first PCM, or while more stretches are out than workers
        WhileBusy,  // only while more stretches are out than workers: a caller
                    // that can give more input before any PCM
    };
    // Copies decoded PCM, in order, up to capacity bytes (whole sample frames).
    std::size_t Read(std::uint8_t* destination, std::size_t capacity, Wait wait);
    // PCM decoded or being decoded that no Read has handed out yet.
    bool HasPending();
    // Why the stream failed: Read then gives nothing more and the caller
    // fails the stream.
    enum class Failure {
        None,
        OutOfMemory,    // a decoder could not be made or fed, or a worker ran out of memory
        PhaseMismatch,  // a tail's frame count disagrees with the one decoder's modulo 512
    };
    // True once the stream has failed: the PCM would miss frames or differ.
    bool Failed();
    // The first reason the stream failed; None while it has not.
    Failure FailureReason();
    // True while fewer stretches are out than would keep every worker busy:
    // a caller that can read ahead pushes more.
    bool WantsInput();

    // Parallel and one decoder over a small built-in stream that needs every
    // rule of docs/parallel-decoding.md: true where they agree. Start runs it
    // once a process (the first time a stream would be decoded in parallel)
    // and, where it fails, declines every stream: the same bytes, only slower.
    static bool SelfCheck();

private:
    // A decoder's work: a stretch, or the tail.
    struct Job {
        enum class Role {
            Stretch,  // keeps the frames [keepFrom, keepTo)
            Tail,     // keeps every frame from keepFrom on, to the end of the stream
        };
        Job(Role initial, const LeadIn& leadIn, std::int64_t from)
            : firstIndex(leadIn.start), keepFrom(from), role(initial) {}
        ~Job();
        // Fixed when the job is made.
        std::vector<std::uint8_t> input;
        std::uint64_t inputEnd = 0;     // stream offset one past the input's last byte
        const std::int64_t firstIndex;  // chain index of the first frame fed
        const std::int64_t keepFrom;    // first chain index kept
        std::int64_t keepTo = 0;        // a stretch's: one past the last kept
        std::vector<bool> coded;        // a stretch's, per kept frame: its side information codes some audio
        // The job's decoder's (its worker's until done, then the caller's).
        // A stretch's decoder that meets a rejected frame (libmpg123's filler
        // for a frame it could not decode) holds the one decoder's state from
        // there. Where its frame count agrees with the one decoder's modulo
        // kTailAlign (the period of libmpg123's resampling phase), the stretch
        // becomes the tail (BecomeTail), keeping every frame from there and
        // its decoder in `handle`; otherwise it keeps its own frames and a
        // fresh tail takes over.
        Role role;
        std::optional<std::int64_t> rejectedAt;  // chain index of that frame
        mpg123_handle_struct* handle =
            nullptr;  // a tail's decoder: null in a stretch, in a tail once the stream failed
        PcmBytes pcm;
        std::size_t handedOut = 0;
        bool done = false;

        bool Keeps(std::int64_t index) const { return index >= keepFrom && (role == Role::Tail || index < keepTo); }
        void BecomeTail(std::int64_t rejected);
    };

    // What every decoder of the stream is held to, fixed by Start before any
    // worker runs and shared read-only with the workers from then on.
    struct Shape {
        DecoderSetup setup;
        GaplessTrim trim;
        FrameInfo kind;          // the first audio frame's version, layer, rate, channels and samples
        std::size_t blockAlign;  // bytes of one sample frame of output
        bool selfCheck;          // the self-check's: decoders made past the platform's calls
        bool missFiller;         // a test broke rule 4 for the self-check
    };
    // Where the caller's side stands. The stream's failure is apart: a worker
    // may set it at any time (failure_).
    enum class State {
        Offered,    // bytes pushed, Start has not engaged
        Stretches,  // stretches are cut as the chain grows
        TailDue,    // the rest goes to one decoder once every stretch is handed out
        Tail,       // one decoder takes the rest of the stream
    };
    void MoveTo(State next);

    // The chain, as bytes come in.
    void Scan();
    // Stretches, cut from the chain.
    void CutJobs(bool flush);
    bool Dispatch(std::int64_t from, std::int64_t to);
    std::shared_ptr<Job> MakeStretch(const StretchPlan& plan);
    void Enqueue(std::shared_ptr<Job> job);
    void RunStretch(Job& job, const Shape& shape);
    void TailFrom(std::int64_t keepFrom);
    void Trim();
    // Their decoding, on a worker.
    void DecodeJob(Job& job, mpg123_handle_struct* handle, const Shape& shape);
    static bool DecodeFrames(Job& job, mpg123_handle_struct* handle, int faultLimit, const Shape& shape,
                             bool* needsInput);
    static bool EndsInFiller(const std::uint8_t* audio, std::size_t bytes, const Shape& shape);
    static void Keep(Job& job, std::int64_t index, const std::uint8_t* audio, std::size_t bytes, const Shape& shape);
    void Fail(Failure reason = Failure::OutOfMemory);
    // The tail.
    void StartTail(std::int64_t keepFrom, const LeadIn& leadIn);
    void TakeOver(std::shared_ptr<Job> job);
    void FeedTail(std::uint64_t from, const LeadIn* leadIn);
    void DecodeTail();
    // The PCM handed out.
    std::size_t ReadDecoded(std::uint8_t* destination, std::size_t capacity, Wait wait);
    bool ReadStretches(std::uint8_t* destination, std::size_t capacity, Wait wait, std::size_t* out);
    bool ReadTail(std::uint8_t* destination, std::size_t capacity, std::size_t* out);
    void Recycle(PcmBytes&& pcm);
    // The decoders.
    void SilenceLeadIn(const LeadIn& leadIn, std::uint64_t inputOffset, std::vector<std::uint8_t>& input) const;
    static mpg123_handle_struct* MakeHandle(const Shape& shape);
    bool Feed(mpg123_handle_struct* handle, const std::uint8_t* bytes, std::size_t count) const;
    static mpg123_handle_struct* SetUpHandle(const DecoderSetup& setup, bool gapless, bool platformCall);

    // The caller's thread alone uses every member down to jobs_.
    DecoderSetup setup_;
    std::shared_ptr<const Shape> shape_;  // set by Start
    unsigned threads_;                    // workers wanted, then those taken from the budget
    State state_ = State::Offered;
    bool selfCheck_ = false;  // this decoder runs the self-check
    LeadInRules rules_;       // set by Start
    std::int64_t jobFrames_ = 96;

    // Input, from stream offset base_ on.
    std::vector<std::uint8_t> buffer_;
    std::uint64_t base_ = 0;
    Chain chain_;
    std::uint64_t scanAt_ = 0;  // where the next chain header should be; where the chain ended
    std::int64_t nextCut_ = 0;  // first chain index not yet in a job
    LeadIn lastLeadIn_;         // of the last stretch cut; exact for every later frame

    std::vector<PcmBytes> spare_;  // buffers of stretches handed out, for the next ones

    std::int64_t tailFrom_ = 0;  // TailDue: the tail's first kept frame
    std::shared_ptr<Job> tail_;  // Tail: a job of the tail's role
    bool tailHolds_ = false;     // the tail decoder may hold input it has not decoded

    // Shared with the workers, under mutex_: the stretches in stream order (a
    // Job's fields are its worker's until it is done) and the failure.
    std::deque<std::shared_ptr<Job>> jobs_;
    Mutex mutex_;
    ConditionVariable finished_;  // the caller: a job done
    Failure failure_ = Failure::None;

    // Frames kept by stretches so far: the self-check reads how many went to them.
    std::uint64_t stretchFrames_ = 0;

    // The test builds' check of every PCM byte handed out against one
    // decoder (MP3WAVE_PARALLEL_SHADOW); null elsewhere. Present in every
    // build, so that the class is the same to every file that includes this.
    struct Shadow;
    std::unique_ptr<Shadow> shadow_;
    void CompareWithShadow(const std::uint8_t* pcm, std::size_t bytes);

    // Declared last: its threads end before the members their tasks use.
    std::unique_ptr<WorkerPool> pool_;  // set by Start
};

}  // namespace mp3wave::mpeg
