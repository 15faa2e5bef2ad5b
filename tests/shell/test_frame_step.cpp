/*
 * Checks what one call of frameStep() does on each screen. Each case resets the match and clears
 * the recorded calls. It then sets the screen and the match flags, runs a single step, and looks
 * at the sounds, the score, the draw calls and the world.
 */
#include "game_fixture.h"

#include "rules/scoring.h"
#include "shell/frame_step.h"
#include "world/phase_counters.h"

using FrameStep = GameTest;

TEST_F(FrameStep, GameplayStepsRunOnlyDuringPlayWhileTheMatchIsOn)
{
    // Gameplay runs only on SCREEN_PLAY with gameOver at 0; a play screen whose match is over
    // counts as not running.
    struct Case {
        ScreenMode mode;
        int over;
        bool gameplay;
    } cases[] = {
        {SCREEN_TITLE, 0, false},   {SCREEN_INSTRUCTIONS, 0, false}, {SCREEN_PLAY, 0, true},
        {SCREEN_PLAY, 1, false},    {SCREEN_GAME_OVER, 1, false},
    };
    for (const Case &c : cases) {
        resetMatch();
        fake::calls.clear();
        screenMode = c.mode;
        gameOver = c.over;
        // A pending score and a queued cue show whether gameplay ran: one step in play plays one
        // sound and leaves score at 2.
        scorePending = 100;
        queueCue(24, 1);
        frameStep();
        // A waiting cue plays and the score rolls only while the match runs.
        EXPECT_EQ(fake::playedSounds().size(), c.gameplay ? 1u : 0u) << c.mode << c.over;
        EXPECT_EQ(score, c.gameplay ? 2 : 0) << c.mode << c.over;
        // The counters and the backdrop move on every screen.
        EXPECT_EQ(swayPhase, 2.0f);
        EXPECT_EQ(backdropScrollX, 63);
    }
}

TEST_F(FrameStep, ShadedPathOnlyInPlayWithADrinkTaken)
{
    struct Case {
        ScreenMode mode;
        int level;
        bool shaded;
    } cases[] = {
        {SCREEN_PLAY, 0, false}, {SCREEN_PLAY, 1, true}, {SCREEN_GAME_OVER, 5, false}, {SCREEN_TITLE, 3, false},
    };
    for (const Case &c : cases) {
        resetMatch();
        fake::calls.clear();
        screenMode = c.mode;
        gameOver = c.mode == SCREEN_GAME_OVER;
        drunkLevel = c.level;
        frameStep();
        // The shaded path shows as one render-texture pass and one shader pass; either path ends
        // the frame with exactly one EndDrawing.
        EXPECT_EQ(fake::callsNamed("BeginTextureMode").size(), c.shaded ? 1u : 0u) << c.mode << " " << c.level;
        EXPECT_EQ(fake::callsNamed("BeginShaderMode").size(), c.shaded ? 1u : 0u);
        EXPECT_EQ(fake::callsNamed("EndDrawing").size(), 1u);
    }
}

TEST_F(FrameStep, ArrowsAndSwingKeysDoNothingOffThePlayScreen)
{
    // The ball sits close to the batter and UP and X are held, yet the title screen leaves the
    // batter unmoved and records no swing or hit.
    batter = spawnEntity(112, 568, 0, 0, 0, 0, 0);
    activeBall = spawnEntity(150, 568, 40, 1, -5, 0, 0);
    fake::setKey(KEY_UP, true);
    fake::setKey(KEY_X, true);
    screenMode = SCREEN_TITLE;
    frameStep();
    EXPECT_EQ(entityPool[batter].cellX, 0);
    EXPECT_EQ(swingTaken, 0);
    EXPECT_EQ(hits, 0);
}
