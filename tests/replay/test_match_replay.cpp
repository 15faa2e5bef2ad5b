// Whole matches played live by the seeded bot through the stand-in, then played again
// from what was recorded: the same world frame for frame, and a check with no window
// that agrees with the claim (and catches a claim that was changed).
#include <cstring>
#include <vector>

#include "../long_run/bot.h"
#include "game_fixture.h"
#include "replay/match_replay.h"
#include "replay/verify.h"
#include "replay/world_fingerprint.h"
#include "shell/headless.h"
#include "shell/match_flow.h"

namespace {

struct Recorded {
    ReplayHeader header;
    std::vector<uint8_t> frames;
    std::vector<uint64_t> worlds; // after every drawn step of the match, title to the last of play
};

class MatchReplay : public GameTest {
protected:

    void SetUp() override
    {
        GameTest::SetUp();
        fake::recording = false;
        useGameRandom();
        feedMatchFrom(SOURCE_LIVE, ReplayHeader{}, nullptr);
    }

    // Plays `matches` live matches with the bot; returns the last one as it was recorded.
    Recorded playLive(int matches, unsigned long botSeed)
    {
        fake::seedRandom(botSeed);
        Bot bot;
        Recorded out;
        int over = 0;
        ScreenMode last = SCREEN_TITLE;
        fake::onFrameEnd = [&](long) {
            if (screenMode == SCREEN_GAME_OVER && last != SCREEN_GAME_OVER) {
                over++;
                if (over == matches) {
                    out.header = lastReplayHeader();
                    out.frames.assign(lastReplayFrames(), lastReplayFrames() + out.header.frameCount);
                    throw fake::StopFlow{};
                }
            }
            // Each match's steps, from its top to its last step of play.
            if (screenMode == SCREEN_GAME_OVER) {
                out.worlds.clear();
            } else {
                out.worlds.push_back(worldFingerprint());
            }
            last = screenMode;
            bot.chooseKeys();
        };
        try {
            runMatchFlow();
        } catch (const fake::StopFlow &) {
        }
        fake::onFrameEnd = nullptr;
        return out;
    }

    // Plays a recording again in the window (every step drawn at 1x).
    std::vector<uint64_t> watch(const Recorded &r)
    {
        std::vector<uint64_t> worlds;
        fake::onFrameEnd = [&](long) { worlds.push_back(worldFingerprint()); };
        feedMatchFrom(SOURCE_WATCH, r.header, r.frames.data());
        playOneMatch();
        fake::onFrameEnd = nullptr;
        feedMatchFrom(SOURCE_LIVE, ReplayHeader{}, nullptr);
        return worlds;
    }
};

TEST_F(MatchReplay, AReplayPlaysTheSameWorldFrameForFrameAndChecksOut)
{
    // The second match of a run: it carries over that the instructions were seen.
    const Recorded live = playLive(2, 412);
    ASSERT_GT(live.header.frameCount, 5000u);
    EXPECT_EQ(live.header.carry.instructionsSeen, 1);
    EXPECT_EQ(live.worlds.size(), live.header.frameCount);
    EXPECT_EQ(fake::callsNamed("SetRandomSeed").size(), 0u) << "recording is off: nothing was kept of the calls";

    // Whatever the generator holds now, the replay's seed puts it back.
    gameRandom.seed(999);
    resetMatch();
    instructionsSeen = 0;
    const std::vector<uint64_t> again = watch(live);
    ASSERT_EQ(again.size(), live.worlds.size());
    for (size_t i = 0; i < again.size(); i++) ASSERT_EQ(again[i], live.worlds[i]) << "first difference at step " << i;

    const ReplayVerdict verdict = verifyReplay(live.header, live.frames.data());
    EXPECT_TRUE(verdict.matches) << verdict.reason;
    EXPECT_EQ(verdict.frames, live.header.frameCount);
    EXPECT_EQ(verdict.got.score, live.header.claim.score);
    EXPECT_EQ(verdict.world, live.header.worldFingerprint);
    EXPECT_FALSE(isHeadless()) << "a check leaves the game as it found it";
    EXPECT_EQ(matchSource(), SOURCE_LIVE);
}

TEST_F(MatchReplay, AChangedClaimOrCutFramesDoNotCheckOut)
{
    const Recorded live = playLive(1, 413);
    ASSERT_GT(live.header.frameCount, 5000u);

    struct Case {
        const char *what;
        void (*change)(ReplayHeader &, std::vector<uint8_t> &);
        const char *reason;
    };
    const Case cases[] = {
        {"score + 1", [](ReplayHeader &h, std::vector<uint8_t> &) { h.claim.score += 1; }, "score"},
        {"one hit more", [](ReplayHeader &h, std::vector<uint8_t> &) { h.claim.hits += 1; }, "tallies differ"},
        {"another world", [](ReplayHeader &h, std::vector<uint8_t> &) { h.worldFingerprint ^= 1; }, "world"},
        {"cut short",
         [](ReplayHeader &h, std::vector<uint8_t> &) { h.frameCount = h.frameCount / 2; }, "end before the match"},
        {"a frame more",
         [](ReplayHeader &h, std::vector<uint8_t> &f) {
             f.push_back(0);
             h.frameCount += 1;
         },
         "ended after"},
        {"another seed", [](ReplayHeader &h, std::vector<uint8_t> &) { h.seed ^= 0x5A5A; }, ""},
    };
    for (const Case &c : cases) {
        ReplayHeader h = live.header;
        std::vector<uint8_t> frames = live.frames;
        c.change(h, frames);
        const ReplayVerdict verdict = verifyReplay(h, frames.data());
        EXPECT_FALSE(verdict.matches) << c.what;
        EXPECT_NE(std::strstr(verdict.reason, c.reason), nullptr) << c.what << ": " << verdict.reason;
    }
}

} // namespace
