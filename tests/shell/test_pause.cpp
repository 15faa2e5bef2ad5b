// The pause and the volume, through the stand-in: a match paused (by key and by the
// window losing the focus) is the same match, step for step, as one never paused, and
// the volume steps in tenths and stops at its ends.
#include <string>
#include <vector>

#include "../long_run/bot.h"
#include "game_fixture.h"
#include "present/overlay.h"
#include "replay/match_replay.h"
#include "replay/world_fingerprint.h"
#include "shell/match_flow.h"
#include "shell/pause.h"

namespace {

struct Played {
    std::vector<uint64_t> worlds; // after every step of the match
    std::vector<uint8_t> frames;  // the replay kept of it
    ReplayTally tally;
    int pausedFrames = 0;
    int stepsDuringPauses = 0;
    bool sawPausedOverlay = false;
    bool soundsPausedAndResumed = false;
};

class Pause : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        fake::recording = false;
        useSameRandomEveryMatch();
        feedMatchFrom(SOURCE_LIVE, ReplayHeader{}, nullptr);
        setVolume(VOLUME_STEPS, false);
    }
    void TearDown() override
    {
        setOverlayFlash("");
        GameTest::TearDown();
    }

    // One live match by the seeded bot, the first of a run; with pauses, a pause every
    // `every` steps, by P or by the window losing the focus, in turn.
    Played play(int every)
    {
        fake::seedRandom(7);
        Bot bot;
        Played out;
        uint32_t lastSteps = 0;
        int pausesAsked = 0;
        int pausedFor = 0;
        uint32_t stepsAtPause = 0;
        fake::onFrameEnd = [&](long) {
            if (gamePaused()) {
                out.pausedFrames++;
                for (const fake::Call &c : fake::callsNamed("DrawTextEx")) out.sawPausedOverlay |= c.text == "PAUSED";
                // The step before the pause ends after this frame's end: count from the first paused frame.
                if (pausedFor == 0) stepsAtPause = matchSteps();
                if (matchSteps() != stepsAtPause) out.stepsDuringPauses++;
                // Half a second paused; a window that lost the focus has it back first.
                if (++pausedFor == 30) {
                    fake::windowFocused = true;
                    fake::pressKey(KEY_P);
                }
                return;
            }
            if (pausedFor > 0) {
                // The frame after a pause: the sounds were paused and are playing again.
                out.soundsPausedAndResumed = !fake::callsNamed("PauseSound").empty() &&
                                             !fake::callsNamed("ResumeSound").empty();
                pausedFor = 0;
                fake::recording = false;
                fake::calls.clear();
            }
            if (screenMode == SCREEN_GAME_OVER) {
                out.frames.assign(lastReplayFrames(), lastReplayFrames() + lastReplayHeader().frameCount);
                out.tally = matchTally();
                throw fake::StopFlow{};
            }
            if (matchSteps() != lastSteps) {
                lastSteps = matchSteps();
                out.worlds.push_back(worldFingerprint());
            }
            bot.chooseKeys();
            if (every > 0 && lastSteps % static_cast<uint32_t>(every) == 0) {
                fake::recording = true;
                if (pausesAsked++ % 2 == 0) {
                    fake::pressKey(KEY_P);
                } else {
                    fake::windowFocused = false;
                }
            }
        };
        try {
            runMatchFlow();
        } catch (const fake::StopFlow &) {
        }
        fake::onFrameEnd = nullptr;
        return out;
    }
};

TEST_F(Pause, APausedMatchIsTheSameMatchStepForStep)
{
    const Played straight = play(0);
    resetMatch();
    instructionsSeen = 0;
    shakeFrames = 0;
    aimInput = 0;
    setHeldControls(0);
    const Played paused = play(997);

    ASSERT_GT(straight.worlds.size(), 5000u);
    EXPECT_GT(paused.pausedFrames, 30 * 5) << "paused several times";
    EXPECT_EQ(paused.stepsDuringPauses, 0) << "no step of the rules ran while paused";
    EXPECT_TRUE(paused.sawPausedOverlay);
    EXPECT_TRUE(paused.soundsPausedAndResumed);
    ASSERT_EQ(paused.worlds.size(), straight.worlds.size());
    for (size_t i = 0; i < straight.worlds.size(); i++) {
        ASSERT_EQ(paused.worlds[i], straight.worlds[i]) << "the worlds part at step " << i;
    }
    EXPECT_EQ(paused.frames, straight.frames) << "the replays kept are the same, byte for byte";
    EXPECT_EQ(paused.tally.score, straight.tally.score);
    EXPECT_EQ(paused.tally.misses, straight.tally.misses);
}

TEST_F(Pause, TheVolumeStepsInTenthsStopsAtItsEndsAndMutes)
{
    struct Step {
        int key;
        int tenths;
        bool muted;
        float master; // what SetMasterVolume was last given
        const char *shown;
    };
    const Step steps[] = {
        {KEY_EQUAL, 10, false, 1.0f, "VOLUME 10"}, // already at the top
        {KEY_MINUS, 9, false, 0.9f, "VOLUME 9"},
        {KEY_KP_SUBTRACT, 8, false, 0.8f, "VOLUME 8"},
        {KEY_M, 8, true, 0.0f, "SOUND OFF"},
        {KEY_M, 8, false, 0.8f, "VOLUME 8"},
        {KEY_M, 8, true, 0.0f, "SOUND OFF"},
        {KEY_EQUAL, 9, false, 0.9f, "VOLUME 9"}, // a step unmutes
        {KEY_KP_ADD, 10, false, 1.0f, "VOLUME 10"},
    };
    fake::recording = true;
    for (const Step &s : steps) {
        fake::calls.clear();
        fake::pressKey(s.key);
        tendPlayerKeys();
        EXPECT_EQ(volumeTenths(), s.tenths) << s.shown;
        EXPECT_EQ(volumeMuted(), s.muted) << s.shown;
        const auto set = fake::callsNamed("SetMasterVolume");
        ASSERT_FALSE(set.empty()) << s.shown;
        EXPECT_FLOAT_EQ(set.back().f[0], s.master) << s.shown;
        drawOverlay();
        bool shown = false;
        for (const fake::Call &c : fake::callsNamed("DrawTextEx")) shown |= c.text == s.shown;
        EXPECT_TRUE(shown) << s.shown;
    }
    // Eleven steps down from the top end at nothing, never below.
    for (int i = 0; i < 11; i++) {
        fake::pressKey(KEY_MINUS);
        tendPlayerKeys();
    }
    EXPECT_EQ(volumeTenths(), 0);
    EXPECT_FLOAT_EQ(fake::callsNamed("SetMasterVolume").back().f[0], 0.0f);
    // Only the master volume: no sound's own volume is touched.
    EXPECT_TRUE(fake::callsNamed("SetSoundVolume").empty());
    // Shown for a moment only: gone after a second and a half of frames.
    for (int i = 0; i < 90; i++) tendPlayerKeys();
    fake::calls.clear();
    drawOverlay();
    for (const fake::Call &c : fake::callsNamed("DrawTextEx")) EXPECT_EQ(c.text.find("VOLUME"), std::string::npos);
}

} // namespace
