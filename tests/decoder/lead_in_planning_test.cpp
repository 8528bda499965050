// The planning of parallel decoding on made-up chains: where lead-ins start
// and become exact, which of their frames are fed silenced, where stretches
// end, what bytes a stretch is fed, where the tail starts, which frames may be
// dropped; the gapless trim by frame; the worker pool.
#include "../../decoder/lead_in_planning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "../../decoder/gapless_trim.h"
#include "../../decoder/worker_pool.h"

namespace {

using namespace mp3wave::mpeg;

// A Layer III frame as the planning sees it: its main data slot and how far
// its main data reaches back.
struct Made {
    std::int64_t mainBytes;
    std::int64_t backstep;
};

// A chain of `count` frames, each `frame` unless `special` says otherwise at
// its index; every frame is its main data and 36 bytes more.
Chain MakeChain(std::int64_t count, Made frame, std::vector<std::pair<std::int64_t, Made>> special = {}) {
    Chain chain;
    std::uint64_t offset = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        Made m = frame;
        for (const auto& [index, made] : special)
            if (index == i) m = made;
        const std::uint64_t size = static_cast<std::uint64_t>(m.mainBytes) + 36;
        chain.Append(ChainFrame{offset, size, m.mainBytes, m.backstep});
        offset += size;
    }
    return chain;
}

constexpr Made kNoReservoir{400, 0};  // Layers I and II, or Layer III that never reaches back
constexpr LeadInRules kAlign4{4, 1};  // MPEG-1 Layer III: 1152 samples a frame

TEST(LeadInPlanning, TheRulesFollowFromTheFramesKind) {
    struct Case {
        int version, layer, samples;
        std::int64_t align, depth;
    } cases[] = {
        {3, 3, 1152, 4, 1},  // MPEG-1 Layer III
        {3, 2, 1152, 4, 1},  // MPEG-1 Layer II
        {2, 3, 576, 8, 2},   // MPEG-2 Layer III
        {0, 3, 576, 8, 2},   // MPEG-2.5 Layer III
        {3, 1, 384, 4, 2},   // Layer I
    };
    for (const Case& c : cases) {
        const LeadInRules rules = RulesFor(c.version, c.layer, c.samples);
        EXPECT_EQ(rules.align, c.align) << c.version << " " << c.layer;
        EXPECT_EQ(rules.depth, c.depth) << c.version << " " << c.layer;
    }
}

// The one reservoir model: a frame is covered when it reaches back no further
// than is held; after it, what is held runs from where its main data began.
TEST(LeadInPlanning, TheReservoirHoldsWhatTheLastFrameSpans) {
    Reservoir reservoir;
    EXPECT_TRUE(reservoir.Covers(ChainFrame{0, 0, 100, 0}));
    EXPECT_FALSE(reservoir.Covers(ChainFrame{0, 0, 100, 1}));
    reservoir.Pass(ChainFrame{0, 0, 100, 50});  // reached for 50, held 0: its data began 0 back
    EXPECT_EQ(reservoir.held(), 100);
    reservoir.Pass(ChainFrame{0, 0, 100, 300});  // not covered: its data began 100 back
    EXPECT_EQ(reservoir.held(), 200);
    EXPECT_TRUE(reservoir.Covers(ChainFrame{0, 0, 100, 200}));
    reservoir.Pass(ChainFrame{0, 0, 80, 30});  // covered: its data began 30 back
    EXPECT_EQ(reservoir.held(), 110);
}

TEST(LeadInPlanning, ALeadInStartsOnTheAlignmentAndIsExactWhereTheReservoirIsHeld) {
    // Every frame reaches back 300 bytes and has 100 of main data: a fresh
    // decoder holds 100, 200, 300 after its first frames.
    const Made reaching{100, 300};
    struct Case {
        const char* what;
        Chain chain;
        LeadInRules rules;
        std::int64_t target, align, reach;
        bool found;
        LeadIn leadIn;
    } cases[] = {
        {"no reservoir: exact from the multiple of 4 before",
         MakeChain(40, kNoReservoir),
         kAlign4,
         21,
         4,
         64,
         true,
         {20, 20}},
        {"the filterbank overlap needs one frame more", MakeChain(40, kNoReservoir), {4, 2}, 21, 4, 64, true, {16, 16}},
        {"close to the start: frame 0, fed from byte 0", MakeChain(40, reaching), kAlign4, 1, 4, 64, true, {0, 0}},
        {"exact three frames after its start", MakeChain(40, reaching), kAlign4, 20, 4, 64, true, {16, 19}},
        {"too few frames before the target: one period back",
         MakeChain(40, reaching),
         kAlign4,
         19,
         4,
         64,
         true,
         {12, 15}},
        {"a frame that reaches back for nothing is exact itself",
         MakeChain(40, reaching, {{17, {100, 0}}}),
         kAlign4,
         19,
         4,
         64,
         true,
         {16, 17}},
        {"the start must be within reach", MakeChain(40, reaching), kAlign4, 19, 4, 6, false, {}},
        {"a reservoir never held within reach", MakeChain(200, {5, 500}), kAlign4, 150, 4, 64, false, {}},
        {"on a multiple of 512",
         MakeChain(700, kNoReservoir),
         kAlign4,
         600,
         kTailAlign,
         kTailAlign + kMaxLeadIn,
         true,
         {512, 512}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<LeadIn> leadIn = FindLeadIn(c.chain, c.rules, c.target, c.align, c.reach);
        ASSERT_EQ(leadIn.has_value(), c.found);
        if (!leadIn) continue;
        EXPECT_EQ(leadIn->start, c.leadIn.start);
        EXPECT_EQ(leadIn->exactFrom, c.leadIn.exactFrom);
    }
}

TEST(LeadInPlanning, NoLeadInStartsOnADroppedFrame) {
    Chain chain = MakeChain(40, kNoReservoir);
    chain.DropBefore(21);
    EXPECT_EQ(chain.begin(), 21);
    EXPECT_FALSE(FindLeadIn(chain, kAlign4, 22, 4, 64).has_value());
    EXPECT_EQ(FindLeadIn(chain, kAlign4, 25, 4, 64)->start, 24);
}

// Each lead-in frame before the first exact one is fed rewritten to the main
// data fed since the lead-in began: libmpg123's own count, which fits the
// field because it is below a main_data_begin.
TEST(LeadInPlanning, TheLeadInsFramesBeforeTheExactOneAreSilencedToWhatIsHeld) {
    const Chain chain = MakeChain(40, {100, 300}, {{17, {60, 300}}});
    const std::optional<LeadIn> leadIn = FindLeadIn(chain, kAlign4, 21, 4, 64);
    ASSERT_TRUE(leadIn.has_value());
    EXPECT_EQ(leadIn->start, 16);
    EXPECT_EQ(leadIn->exactFrom, 20);  // held 100, 160, 260 before 17, 18, 19
    const std::vector<SilencedFrame> silenced = SilencedFrames(chain, *leadIn);
    ASSERT_EQ(silenced.size(), 4u);
    const std::int64_t held[] = {0, 100, 160, 260};
    for (std::size_t i = 0; i < silenced.size(); ++i) {
        EXPECT_EQ(silenced[i].index, 16 + static_cast<std::int64_t>(i));
        EXPECT_EQ(silenced[i].backstep, held[i]);
        EXPECT_LT(silenced[i].backstep, chain.at(silenced[i].index).backstep);
    }
    EXPECT_TRUE(SilencedFrames(chain, LeadIn{0, 0}).empty());
    EXPECT_TRUE(SilencedFrames(MakeChain(40, kNoReservoir), LeadIn{20, 20}).empty());
}

// A stretch ends where the next one's lead-in is shortest: one frame after a
// multiple of the alignment where nothing reaches back.
TEST(LeadInPlanning, AStretchEndsWhereTheNextLeadInIsShortest) {
    EXPECT_EQ(StretchEnd(MakeChain(100, kNoReservoir), kAlign4, 8, 32), 37);
    // Frame 36 reaches back for more than a lead-in from it holds: a stretch
    // from 37 would need a lead-in from 32, one from 38 a lead-in from 36.
    EXPECT_EQ(StretchEnd(MakeChain(100, kNoReservoir, {{36, {400, 200}}}), kAlign4, 8, 32), 38);
    // Where no end has a lead-in, the full length.
    EXPECT_EQ(StretchEnd(MakeChain(200, {5, 500}), kAlign4, 100, 32), 132);
}

TEST(LeadInPlanning, AStretchIsFedItsLeadInAndOneFrameMore) {
    const Chain chain = MakeChain(40, kNoReservoir);  // frames of 436 bytes
    const std::uint64_t frame = 436;
    const std::uint64_t available = 40 * frame + 100;
    StretchPlan plan = PlanStretch(chain, LeadIn{8, 8}, 9, 20, available);
    EXPECT_EQ(plan.keepFrom, 9);
    EXPECT_EQ(plan.keepTo, 20);
    EXPECT_EQ(plan.inputBegin, 8 * frame);
    EXPECT_EQ(plan.inputEnd, 21 * frame);
    // From the stream's first frame: from byte 0 (its tags and Info frame).
    EXPECT_EQ(PlanStretch(chain, LeadIn{0, 0}, 0, 20, available).inputBegin, 0u);
    // The chain's last frame: the bytes after it, up to a frame's length.
    plan = PlanStretch(chain, LeadIn{36, 36}, 37, 40, available);
    EXPECT_EQ(plan.inputEnd, available);
    EXPECT_EQ(PlanStretch(chain, LeadIn{36, 36}, 37, 40, available + 10000).inputEnd, 40 * frame + kMaxFrameBytes);
}

TEST(LeadInPlanning, TheTailStartsOnAMultipleOf512WhereItCan) {
    const Chain chain = MakeChain(1400, kNoReservoir);
    const LeadIn last{1200, 1200};
    EXPECT_EQ(TailLeadIn(chain, kAlign4, 0, last).start, 1200);  // no frame before it: the last stretch's
    EXPECT_EQ(TailLeadIn(chain, kAlign4, 1, last).start, 0);
    EXPECT_EQ(TailLeadIn(chain, kAlign4, 1300, last).start, 1024);
    EXPECT_EQ(TailLeadIn(chain, kAlign4, 1300, last).exactFrom, 1024);
    // Frames before 1024 dropped: the stream's own alignment.
    Chain dropped = MakeChain(1400, kNoReservoir);
    dropped.DropBefore(1100);
    EXPECT_EQ(TailLeadIn(dropped, kAlign4, 1300, last).start, 1296);
    // No exact lead-in of either kind: the last stretch's.
    EXPECT_EQ(TailLeadIn(MakeChain(1400, {1, 500}), kAlign4, 1300, last).start, 1200);

    // A take-over decodes the rejected frame again from a multiple of 512.
    EXPECT_EQ(TakeOverLeadIn(chain, kAlign4, 1300)->start, 1024);
    EXPECT_EQ(TakeOverLeadIn(chain, kAlign4, 1024)->start, 512);
    EXPECT_FALSE(TakeOverLeadIn(dropped, kAlign4, 1300).has_value());
}

TEST(LeadInPlanning, FramesAreKeptAsFarBackAsATailOrATakeOverMayStart) {
    // Nothing out: a tail from the next cut reaches 512 + 64 and a period back.
    EXPECT_EQ(FirstFrameNeeded(kAlign4, 3000, std::nullopt), 3000 - 512 - 64 - 4);
    // A stretch out from 2000 may lead to a take-over from 1536.
    EXPECT_EQ(FirstFrameNeeded(kAlign4, 3000, 2000), 1536);
    EXPECT_EQ(FirstFrameNeeded(kAlign4, 3000, 2048 + 576), 2048);
    EXPECT_EQ(FirstFrameNeeded(kAlign4, 700, 100), 0);
    // Every such start is still in the chain after the drop.
    Chain chain = MakeChain(3100, kNoReservoir);
    chain.DropBefore(FirstFrameNeeded(kAlign4, 3000, 2000));
    EXPECT_TRUE(TakeOverLeadIn(chain, kAlign4, 2000).has_value());
    EXPECT_EQ(TailLeadIn(chain, kAlign4, 3000, LeadIn{}).start, 2560);
}

TEST(GaplessTrimByFrame, EachFrameIsCutByTheFirstFramesLength) {
    // MPEG-2 Layer III, 576 samples a frame: 1105 = 576 + 529 samples of delay,
    // the end 5000 samples in (frame 8, offset 392), 20 frames in the tag.
    const GaplessTrim trim{true, true, 20, 1105, 5000};
    struct Case {
        std::int64_t index, decoded, begin, end;
    } cases[] = {
        {0, 576, 576, 576},  // before the first sample kept: nothing
        {1, 576, 529, 576},  // the first frame kept, from its offset
        {3, 794, 0, 794},    // resampled longer: whole
        {7, 400, 0, 400},    // resampled shorter: whole
        {8, 794, 0, 392},    // the last frame, to the offset
        {8, 300, 0, 300},    // shorter than the offset: whole
        {9, 576, 0, 0},      // past the end: nothing
        {20, 576, 0, 576},   // past the tag's frames: untrimmed
    };
    for (const Case& c : cases) {
        const SampleSpan kept = KeptSamples(trim, 576, c.index, c.decoded);
        EXPECT_EQ(kept.end - kept.begin, c.end - c.begin) << "frame " << c.index;
        if (c.end > c.begin) {
            EXPECT_EQ(kept.begin, c.begin) << "frame " << c.index;
        }
    }
    const SampleSpan untrimmed = KeptSamples(GaplessTrim{}, 576, 0, 576);
    EXPECT_EQ(untrimmed.begin, 0);
    EXPECT_EQ(untrimmed.end, 576);
}

// At most `limit` tasks run at once, each runs once, in order of submission;
// the waiting ones may be dropped.
TEST(WorkerPool, RunsTasksUpToItsLimitAndDropsTheWaitingOnes) {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0, most = 0, ran = 0;
    bool release = false;
    std::vector<int> started;
    {
        WorkerPool pool(2);
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(pool.Submit([&, i] {
                std::unique_lock<std::mutex> lock(mutex);
                started.push_back(i);
                most = std::max(most, ++running);
                changed.notify_all();
                changed.wait(lock, [&] { return release; });
                --running;
                ++ran;
            }));
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return running == 2; });
        pool.DropWaiting();
        release = true;
        changed.notify_all();
    }
    EXPECT_EQ(most, 2);
    EXPECT_EQ(ran, 2);
    std::sort(started.begin(), started.end());
    EXPECT_EQ(started, (std::vector<int>{0, 1}));
}

// A pool of no threads takes no task: the caller runs it (the self-check's).
TEST(WorkerPool, OfNoThreadsLeavesEveryTaskToTheCaller) {
    bool ran = false;
    {
        WorkerPool pool(0);
        EXPECT_FALSE(pool.Submit([&] { ran = true; }));
    }
    EXPECT_FALSE(ran);
}

}  // namespace
