// The planning of parallel decoding over the chain's frame descriptions.
#include "lead_in_planning.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace mp3wave::mpeg {

// Each pop moves base_ up by one, so the frames that stay keep their chain indices. An emptied
// chain stops the loop, so base_ never passes end().
void Chain::DropBefore(std::int64_t index) {
    while (base_ < index && !frames_.empty()) {
        frames_.pop_front();
        ++base_;
    }
}

void Chain::Clear() {
    // Taken before the clear, because end() counts the frames still held.
    base_ = end();
    frames_.clear();
}

LeadInRules RulesFor(int version, int layer, int samplesPerFrame) {
    LeadInRules rules;
    // With 1152 samples a frame the gcd is 128 and align is 4; with 576 it is 64 and align is 8.
    rules.align = 512 / std::gcd(std::int64_t{512}, std::int64_t{samplesPerFrame});
    // Layer I, and Layer III of MPEG-2 and 2.5, need one frame more before
    // the first frame kept to be exact.
    rules.depth = (layer == 1 || (layer == 3 && version != 3)) ? 2 : 1;
    return rules;
}

std::optional<LeadIn> FindLeadIn(const Chain& chain, const LeadInRules& rules, std::int64_t target, std::int64_t align,
                                 std::int64_t reach) {
    const std::int64_t mustBeExact = target - rules.depth;
    // For target 100, depth 1, align 4 and reach 64, the starts tried are 96, 92 and so on down to
    // 36. The nearest one that works wins, so the lead-in is as short as it can be.
    for (std::int64_t start = std::max<std::int64_t>(0, mustBeExact) / align * align;
         start >= chain.begin() && target - start <= reach; start -= align) {
        if (start == 0) return LeadIn{0, 0};
        // A fresh decoder holds nothing; the first frame that the reservoir
        // covers is exact, and so is every one after it.
        Reservoir reservoir;
        for (std::int64_t frame = start; frame <= mustBeExact && frame < chain.end(); ++frame) {
            if (reservoir.Covers(chain.at(frame))) return LeadIn{start, frame};
            reservoir.Pass(chain.at(frame));
        }
    }
    return std::nullopt;
}

std::optional<LeadIn> StretchLeadIn(const Chain& chain, const LeadInRules& rules, std::int64_t from) {
    return FindLeadIn(chain, rules, from, rules.align, kMaxLeadIn);
}

std::int64_t StretchEnd(const Chain& chain, const LeadInRules& rules, std::int64_t from, std::int64_t frames) {
    const std::int64_t full = from + frames;
    std::int64_t best = full;
    std::int64_t shortest = std::numeric_limits<std::int64_t>::max();
    // Tries rules.align different ends, longest first; the strict comparison below lets the longer
    // stretch win a tie.
    for (std::int64_t end = full; end > full - rules.align && end > from; --end) {
        const std::optional<LeadIn> next = StretchLeadIn(chain, rules, end);
        if (next && end - next->start < shortest) {
            shortest = end - next->start;
            best = end;
        }
    }
    return best;
}

StretchPlan PlanStretch(const Chain& chain, const LeadIn& leadIn, std::int64_t from, std::int64_t to,
                        std::uint64_t available) {
    StretchPlan plan;
    plan.leadIn = leadIn;
    plan.keepFrom = from;
    plan.keepTo = to;
    const std::int64_t feedTo = std::min(to + 1, chain.end());
    const ChainFrame& lastFed = chain.at(feedTo - 1);
    plan.inputBegin = leadIn.start == 0 ? 0 : chain.at(leadIn.start).offset;
    // feedTo equals to only when the chain holds no frame after the last kept one.
    plan.inputEnd = std::min(available, lastFed.offset + lastFed.size + (feedTo == to ? kMaxFrameBytes : 0));
    return plan;
}

LeadIn TailLeadIn(const Chain& chain, const LeadInRules& rules, std::int64_t keepFrom, const LeadIn& lastLeadIn) {
    if (keepFrom == 0) return lastLeadIn;
    // keepFrom may be the chain's end. Aiming one frame earlier, with a depth of at least 1, puts
    // the start at least two frames before keepFrom, so another chain frame follows it.
    const std::int64_t target = keepFrom >= 2 ? keepFrom - 1 : keepFrom;
    if (auto onPhase = FindLeadIn(chain, rules, target, kTailAlign, kTailAlign + kMaxLeadIn)) return *onPhase;
    if (auto aligned = FindLeadIn(chain, rules, target, rules.align, kMaxLeadIn)) return *aligned;
    return lastLeadIn;
}

std::optional<LeadIn> TakeOverLeadIn(const Chain& chain, const LeadInRules& rules, std::int64_t rejectedAt) {
    return FindLeadIn(chain, rules, rejectedAt, kTailAlign, kTailAlign + kMaxLeadIn);
}

std::vector<SilencedFrame> SilencedFrames(const Chain& chain, const LeadIn& leadIn) {
    std::vector<SilencedFrame> silenced;
    Reservoir reservoir;
    // Empty for a lead-in of {0, 0}. held() is read before Pass, as the frame's own main data must
    // not count towards what it finds.
    for (std::int64_t index = leadIn.start; index < leadIn.exactFrom; ++index) {
        const ChainFrame& frame = chain.at(index);
        if (!reservoir.Covers(frame)) silenced.push_back(SilencedFrame{index, reservoir.held()});
        reservoir.Pass(frame);
    }
    return silenced;
}

std::int64_t FirstFrameNeeded(const LeadInRules& rules, std::int64_t nextCut, std::optional<std::int64_t> oldestOut) {
    std::int64_t needed = nextCut - kTailAlign - kMaxLeadIn - rules.align;
    if (oldestOut) {
        const std::int64_t reach = *oldestOut - kTailAlign - kMaxLeadIn;
        // Rounds up to a multiple of 512, since no earlier multiple is within reach: with
        // oldestOut 1500, reach is 924 and the result 1024.
        needed = std::min(needed, reach <= 0 ? 0 : (reach + kTailAlign - 1) / kTailAlign * kTailAlign);
    }
    return needed;
}

}  // namespace mp3wave::mpeg
