// The planning of parallel decoding, as pure functions over descriptions of
// the chain's frames: which frames a stretch keeps, where its decoder starts
// (its lead-in) and which of the lead-in's frames are fed silenced, where the
// tail starts, and which frames no later decoder can need. The parallel
// decoder applies them to the chain it scans; the tests to made-up chains.
// docs/parallel-decoding.md says why each decision follows from the one
// reservoir model below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace mp3wave::mpeg {

// The furthest a lead-in reaches back from the frame it must make exact.
inline constexpr std::int64_t kMaxLeadIn = 64;
// libmpg123's resampling phase repeats after at most 512 frames: a tail whose
// first frame fed is a multiple of this resamples as the one decoder does.
inline constexpr std::int64_t kTailAlign = 512;
// The longest MPEG audio frame: MPEG-2.5 Layer II or III at 160 kbit/s and
// 8 kHz, padded (144 x 160000 / 8000 + 1).
inline constexpr std::uint64_t kMaxFrameBytes = 2881;

// A frame of the chain as the planning sees it.
struct ChainFrame {
    std::uint64_t offset = 0;    // stream offset of its header
    std::uint64_t size = 0;      // the whole frame, header included
    std::int64_t mainBytes = 0;  // Layer III: the main data slot after the side information; else 0
    std::int64_t backstep = 0;   // Layer III: main_data_begin; else 0
};

// The bit reservoir, modelled once for every decision: the bytes of main data
// before a frame's own slot that a decoder holds for it. After a frame they
// run from where that frame's main data began to the end of its slot (a
// frame of a valid stream reaches back no further, or its main data would
// overlap its predecessor's). A frame that reaches back further than is held
// is one libmpg123 decodes as silence, its main_data_begin rewritten to what
// is held; its main data then begins `held` bytes back.
//   - A sequential decoder, fed from the stream's first byte, holds every
//     frame's reservoir in a clean chain: the chain ends at a frame the model
//     does not cover.
//   - A fresh decoder starts with nothing held. Until the first frame the
//     model covers, every frame reaches back further than held, so `held` is
//     the sum of the main data fed since the lead-in's first frame: the count
//     libmpg123 rewrites main_data_begin to (below the field's largest value,
//     since a main_data_begin exceeds it). From the first covered frame on,
//     the fresh decoder holds what the sequential one holds.
class Reservoir {
public:
    std::int64_t held() const { return held_; }
    // The frame finds every byte it reaches back for.
    bool Covers(const ChainFrame& frame) const { return frame.backstep <= held_; }
    // The reservoir after the frame has been decoded.
    void Pass(const ChainFrame& frame) { held_ = frame.mainBytes + (frame.backstep < held_ ? frame.backstep : held_); }

private:
    std::int64_t held_ = 0;
};

// The clean chain of the stream's frames, and its frames from chain index
// begin() on (those before were dropped once no decoder could need them). It
// ends at a frame that a sequential decoder's reservoir does not cover, or
// that is not of the stream's kind.
class Chain {
public:
    std::int64_t begin() const { return base_; }
    std::int64_t end() const { return base_ + static_cast<std::int64_t>(frames_.size()); }
    bool empty() const { return frames_.empty(); }
    const ChainFrame& at(std::int64_t index) const { return frames_[static_cast<std::size_t>(index - base_)]; }
    // Whether the frame that follows the last one would find its reservoir.
    bool Covers(const ChainFrame& next) const { return reservoir_.Covers(next); }
    void Append(const ChainFrame& frame) {
        reservoir_.Pass(frame);
        frames_.push_back(frame);
    }
    // No frame follows the last one.
    void End() { ended_ = true; }
    bool ended() const { return ended_; }
    // Drops the frames before `index`.
    void DropBefore(std::int64_t index);
    // Drops every frame, the chain's end staying where it is.
    void Clear();

private:
    std::deque<ChainFrame> frames_;
    std::int64_t base_ = 0;
    Reservoir reservoir_;  // a sequential decoder's after the last frame
    bool ended_ = false;
};

// What the first audio frame's kind fixes for every lead-in of the stream.
struct LeadInRules {
    // Lead-ins start on chain indices that are multiples of this: sample
    // positions that are multiples of the synthesis filter's 512.
    std::int64_t align = 1;
    // Frames before a stretch's first kept frame whose decoding must be exact
    // too (the filterbank overlap).
    std::int64_t depth = 1;
};
LeadInRules RulesFor(int version, int layer, int samplesPerFrame);

// Where a fresh decoder starts so that its frames from `exactFrom` on are
// those of the one decoder: `start` is the first frame fed, `exactFrom` the
// first whose reservoir bytes it all holds.
struct LeadIn {
    std::int64_t start = 0;
    std::int64_t exactFrom = 0;
};

// The lead-in for a decoder whose frames from `target` on must be exact: it
// starts on a multiple of `align`, at most `reach` frames before target, and
// is exact from rules.depth frames before target on. The stream's first frame
// always starts one (fed from the stream's first byte, as the one decoder
// was). None where the chain holds no such start.
std::optional<LeadIn> FindLeadIn(const Chain& chain, const LeadInRules& rules, std::int64_t target, std::int64_t align,
                                 std::int64_t reach);
// A stretch's lead-in.
std::optional<LeadIn> StretchLeadIn(const Chain& chain, const LeadInRules& rules, std::int64_t from);

// Where the stretch from `from` ends, `frames` long at most: of the ends up to
// one alignment period short of that, the one after which the next stretch
// has the shortest lead-in (the full length on a tie or where none has one).
std::int64_t StretchEnd(const Chain& chain, const LeadInRules& rules, std::int64_t from, std::int64_t frames);

// The frames a stretch keeps and the stream bytes its decoder is fed.
struct StretchPlan {
    LeadIn leadIn;
    std::int64_t keepFrom = 0;
    std::int64_t keepTo = 0;  // one past its last kept frame
    std::uint64_t inputBegin = 0;
    std::uint64_t inputEnd = 0;
};
// The plan of the stretch that keeps [from, to), its decoder started at
// `leadIn`; `available` is the stream offset one past the last byte in. One
// frame more than kept is fed where the chain holds one, so that the decoder
// never waits for a header to finish the last kept frame; without one, the
// bytes after the last frame go in, up to a frame's length, as far as they
// are in: a decoder confirms a header with the one after it. A lead-in from
// the stream's first frame is fed from byte 0 (tags, the Info frame), as the
// one decoder was.
StretchPlan PlanStretch(const Chain& chain, const LeadIn& leadIn, std::int64_t from, std::int64_t to,
                        std::uint64_t available);

// The lead-in of the tail that keeps frames from `keepFrom` on, `lastLeadIn`
// being that of the last stretch cut. Past a break the tail may meet frames
// of another rate, resampled with a phase that repeats every kTailAlign
// frames: a lead-in from a multiple of kTailAlign keeps that phase. Where
// there is none, one of the stream's own alignment, and where there is none
// either, the last stretch's lead-in (the tail then decodes that stretch's
// frames again and drops them). Its first frame is followed by one more of the
// chain, which a fresh decoder checks its first header against.
LeadIn TailLeadIn(const Chain& chain, const LeadInRules& rules, std::int64_t keepFrom, const LeadIn& lastLeadIn);

// The lead-in of the tail that takes over from a stretch whose decoder met a
// rejected frame at `rejectedAt` and kept its own frames only: from a multiple
// of kTailAlign, decoding that frame again. None where the chain holds none:
// the rest cannot then be shown to be exact.
std::optional<LeadIn> TakeOverLeadIn(const Chain& chain, const LeadInRules& rules, std::int64_t rejectedAt);

// A lead-in frame that the model does not cover, and the main_data_begin
// libmpg123 rewrites it to.
struct SilencedFrame {
    std::int64_t index = 0;
    std::int64_t backstep = 0;
};
// The lead-in's frames before the first exact one: each reaches back for more
// than a fresh decoder holds.
std::vector<SilencedFrame> SilencedFrames(const Chain& chain, const LeadIn& leadIn);

// The first chain index that a decoder still to be started may need, while
// stretches are cut from `nextCut` on and `oldestOut` is the first kept frame
// of the oldest stretch not yet handed out (none when all are): a tail from
// nextCut may start kTailAlign + kMaxLeadIn frames and one alignment period
// earlier, and a stretch still out may lead to a tail that decodes one of its
// frames again from a multiple of kTailAlign before it.
std::int64_t FirstFrameNeeded(const LeadInRules& rules, std::int64_t nextCut, std::optional<std::int64_t> oldestOut);

}  // namespace mp3wave::mpeg
