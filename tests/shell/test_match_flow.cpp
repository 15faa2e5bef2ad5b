#include <algorithm>

#include "flow_driver.h"
#include "game_fixture.h"

#include "rules/drinks.h"
#include "world/behaviours.h"

namespace {

// Which screen each drawn frame showed, and the confirm-sound count at its end.
struct Timeline {
    std::vector<ScreenMode> screens;
    std::vector<int> confirms;
};

} // namespace

using MatchFlow = GameTest;

TEST_F(MatchFlow, TitleWaitsForTheReleaseThenRuns41StepsBeforeTheInstructions)
{
    Timeline t;
    runFlow([&](long frame) {
        t.screens.push_back(screenMode);
        t.confirms.push_back(confirmSounds());
        fake::setKey(KEY_Z, frame >= 10 && frame < 60); // held for 50 frames
        return frame < 200;
    });
    for (long f = 1; f <= 60; f++) EXPECT_EQ(t.screens[f - 1], SCREEN_TITLE) << f;
    EXPECT_EQ(t.confirms[58], 0) << "no sound while Z is held";
    EXPECT_EQ(t.confirms[60], 1) << "the release plays the confirm";
    // Released after frame 60 was drawn: frames 61..101 are the title delay.
    EXPECT_EQ(t.screens[100], SCREEN_TITLE);
    EXPECT_EQ(t.screens[101], SCREEN_INSTRUCTIONS);
    EXPECT_EQ(instructionsSeen, 0);
}

TEST_F(MatchFlow, InstructionsRun25StepsAfterTheirReleaseThenPlayStarts)
{
    std::vector<ScreenMode> screens;
    runFlow([&](long frame) {
        screens.push_back(screenMode);
        // Title: Z on frame 1 only; instructions (from frame 43): Z on frame 50 only.
        fake::setKey(KEY_Z, frame == 1 || frame == 50);
        return frame < 120;
    });
    // Z seen down after frame 1 and up after frame 2; frames 3..43 are the title delay.
    EXPECT_EQ(screens[42], SCREEN_TITLE);
    EXPECT_EQ(screens[43], SCREEN_INSTRUCTIONS);
    // Down after frame 50, up after 51; frames 52..76 are the instructions delay.
    EXPECT_EQ(screens[75], SCREEN_INSTRUCTIONS);
    EXPECT_EQ(screens[76], SCREEN_PLAY);
    EXPECT_EQ(instructionsSeen, 1);
    EXPECT_EQ(confirmSounds(), 2);
    EXPECT_TRUE(isPoolIndex(batter));
    EXPECT_EQ(entityPool[batter].x, 112.0f);
    EXPECT_EQ(entityPool[pitcher].brain, BRAIN_PITCHER);
    EXPECT_EQ(entityPool[entityPool[pitcher].attached].cellX, 19);
}

TEST_F(MatchFlow, SecondMatchGoesFromTitleStraightToPlay)
{
    instructionsSeen = 1;
    std::vector<ScreenMode> screens;
    runFlow([&](long frame) {
        screens.push_back(screenMode);
        fake::setKey(KEY_Z, frame == 1);
        return frame < 50;
    });
    EXPECT_EQ(screens[42], SCREEN_TITLE);
    EXPECT_EQ(screens[43], SCREEN_PLAY);
}

TEST_F(MatchFlow, GameOverWaitsForTheReleaseSoHeldZDoesNotSkipTheTitle)
{
    instructionsSeen = 1;
    std::vector<ScreenMode> screens;
    int confirmsAtGameOverPress = -1;
    long gameOverFrom = 0;
    runFlow([&](long frame) {
        screens.push_back(screenMode);
        if (screenMode == SCREEN_PLAY && frame == 60) pitchesLeft = 0; // end the match now
        if (screenMode == SCREEN_GAME_OVER && gameOverFrom == 0) gameOverFrom = frame;
        const bool hold = gameOverFrom != 0 && frame >= gameOverFrom + 5 && frame < gameOverFrom + 65;
        if (gameOverFrom != 0 && frame == gameOverFrom + 6) confirmsAtGameOverPress = confirmSounds();
        fake::setKey(KEY_Z, frame == 1 || hold);
        return frame < gameOverFrom + 120 || gameOverFrom == 0;
    });
    ASSERT_NE(gameOverFrom, 0);
    // The press plays the confirm at once, not the release.
    EXPECT_EQ(confirmsAtGameOverPress, 2);
    // Z is still down after frame G+64 and up after G+65: the title starts at G+66.
    for (long f = gameOverFrom; f <= gameOverFrom + 65; f++) EXPECT_EQ(screens[f - 1], SCREEN_GAME_OVER) << f;
    for (long f = gameOverFrom + 66; f <= gameOverFrom + 120; f++) EXPECT_EQ(screens[f - 1], SCREEN_TITLE) << f;
    EXPECT_EQ(pitchesLeft, 20) << "a new match was reset";
}

TEST_F(MatchFlow, PlayLoopEndsOnlyAfterTheLastPitchIsCalledAndCountsALastDrink)
{
    instructionsSeen = 1;
    long endFrame = 0;
    int levelAtGameOver = -1;
    runFlow([&](long frame) {
        fake::setKey(KEY_Z, frame == 1);
        if (frame == 50) {
            // The last pitch is in the air...
            pitchesLeft = 0;
            activeBall = spawnEntity(600, 568, 50, 1, -1, 0, 0);
        }
        if (frame == 60) {
            // ...and is called a strike in this frame.
            activeBall = -1;
            drinkPending = 1;
            misses = 1;
        }
        if (screenMode == SCREEN_GAME_OVER && endFrame == 0) {
            endFrame = frame;
            levelAtGameOver = drunkLevel;
        }
        return endFrame == 0 && frame < 200;
    });
    // Frame 61's pass raises the level and sets gameOver, still stepping once; frame 62 is game over.
    EXPECT_EQ(endFrame, 62);
    EXPECT_EQ(levelAtGameOver, 1);
}

TEST_F(MatchFlow, PlayPassSendsBothUniformsBeforeEveryFrameAndSwaysAfter)
{
    instructionsSeen = 1;
    shaderSeconds = 0.0f;
    std::vector<float> rotations;
    runFlow([&](long frame) {
        fake::setKey(KEY_Z, frame == 1);
        if (frame == 45) drinkPending = 1;
        if (screenMode == SCREEN_PLAY) rotations.push_back(camera.rotation);
        return frame < 60;
    });
    const auto values = fake::callsNamed("SetShaderValue");
    // Frames 44..60 are play passes: seconds then strength before each.
    ASSERT_EQ(values.size(), 2u * 17);
    float seconds = 0.0f;
    for (size_t pass = 0; pass < 17; pass++) {
        seconds = seconds + 1.0f / 60.0f;
        EXPECT_EQ(values[2 * pass].f[0], 5.0f);
        EXPECT_EQ(values[2 * pass].f[1], seconds);
        EXPECT_EQ(values[2 * pass].f[2], static_cast<float>(SHADER_UNIFORM_FLOAT));
        EXPECT_EQ(values[2 * pass + 1].f[0], 6.0f);
        // The drink pending after frame 45 raises the level at the top of the pass for frame 46.
        const float expected = pass < 2 ? 0.00035f : static_cast<float>(1 * 0.0001 + 0.00035);
        EXPECT_EQ(values[2 * pass + 1].f[1], expected) << pass;
    }
    EXPECT_EQ(rotations[0], 0.0f);
    EXPECT_EQ(rotations[1], 0.0f);
    EXPECT_EQ(rotations[2], 0.0f) << "the first frame at level 1 is drawn before the sway is set";
    EXPECT_NE(rotations[3], 0.0f);
}

TEST_F(MatchFlow, SceneBuildPlacesLightsDoorsAndCounter)
{
    buildScene();
    int lights = 0;
    for (const Entity &e : entityPool) {
        if (!e.inUse || e.brain != BRAIN_SPIN) continue;
        EXPECT_EQ(e.x, 44.0f + 80.0f * lights);
        EXPECT_EQ(e.y, 320.0f);
        EXPECT_EQ(e.z, 164.0f);
        EXPECT_EQ(e.cellX, 20);
        EXPECT_EQ(e.spin, 5.0f);
        EXPECT_EQ(e.alpha, 0.1f);
        lights++;
    }
    EXPECT_EQ(lights, 11);
    ASSERT_TRUE(isPoolIndex(leftDoor));
    ASSERT_TRUE(isPoolIndex(rightDoor));
    EXPECT_EQ(entityPool[leftDoor].x, 996.0f);
    EXPECT_EQ(entityPool[rightDoor].x, 1064.0f);
    EXPECT_EQ(entityPool[rightDoor].cellX, 1);
    EXPECT_EQ(entityPool[rightDoor].cellH, 64);
    EXPECT_EQ(entityPool[leftDoor].countdown, 0);
    EXPECT_EQ(entityPool[leftDoor].sheet.id, texDoors.id);
    const Entity &counter = entityPool[rightDoor + 1];
    EXPECT_EQ(counter.x, 1252.0f);
    EXPECT_EQ(counter.y, 728.0f);
    EXPECT_EQ(counter.drawMode, 0);
    EXPECT_EQ(counter.sheet.id, texCounterFront.id);
    EXPECT_EQ(counter.cellW, texCounterFront.width);
    int live = 0;
    for (const Entity &e : entityPool) live += e.inUse;
    EXPECT_EQ(live, 8 + 474 + 11 + 2 + 1);
}

// Escape, or the window's close button, ends the process from every screen,
// and the exit routine runs exactly once.
class CloseAnywhere : public GameTest, public ::testing::WithParamInterface<int> {};

TEST_P(CloseAnywhere, ExitsWithStatusZeroAndUnloadsOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int closeFrame = GetParam();
    auto run = [&] {
        runFlow([&](long frame) {
            fake::setKey(KEY_Z, frame == 1 || frame == 50);
            if (frame == 60 && screenMode == SCREEN_PLAY) pitchesLeft = 0;
            if (frame == closeFrame) fake::closeRequested = true;
            return frame < 1000;
        });
        fprintf(stderr, "flow stopped without exit\n");
        std::_Exit(3);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0),
                "^fake: CloseWindow after unloading 24 textures, 2 fonts, 16 sounds\n$");
}

// Title, title delay, instructions, instructions delay, play, game over.
INSTANTIATE_TEST_SUITE_P(Screens, CloseAnywhere, ::testing::Values(5, 20, 45, 60, 70, 90));

TEST_F(MatchFlow, StrikesRaiseTheLevelFromTheNextFrameAndStopAtTen)
{
    instructionsSeen = 1;
    std::vector<std::string> names;  // level name on the HUD, frame by frame
    std::vector<bool> gulps;         // sound 11 played in the frame
    std::vector<int> banners;
    long eleventh = 0;
    runFlow([&](long frame) {
        std::string name;
        bool gulp = false;
        for (const fake::Call &c : fake::calls) {
            if (c.fn == "DrawTextEx" && c.f[1] == 28.0f && c.f[0] < 300.0f) name = c.text;
            if (c.fn == "PlaySound" && c.text == "sfx/011.wav") gulp = true;
        }
        names.push_back(name);
        gulps.push_back(gulp);
        banners.push_back(bannerKind);
        fake::calls.clear();
        fake::setKey(KEY_Z, frame == 1);
        // Every pitch is left alone and called a strike where it is.
        if (isPoolIndex(activeBall)) {
            Entity &ball = entityPool[activeBall];
            ball.pitchCall = 1;
            ball.vx = ball.vy = ball.vz = 0;
            ball.brain = BRAIN_NONE;
        }
        if (misses == 11 && eleventh == 0) eleventh = frame;
        return eleventh == 0 || frame < eleventh + 5;
    });
    EXPECT_EQ(misses, 11);
    EXPECT_EQ(drunkLevel, 10);
    EXPECT_EQ(names.back(), "BLARGH");
    const size_t first = std::find(banners.begin(), banners.end(), 1) - banners.begin();
    ASSERT_LT(first + 1, names.size());
    EXPECT_TRUE(gulps[first]) << "the gulp sounds in the frame the banner rises";
    EXPECT_EQ(names[first], "SOBER");
    EXPECT_EQ(names[first + 1], "OKAY");
}
