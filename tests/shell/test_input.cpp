#include <cstdio>

#include "flow_driver.h"
#include "game_fixture.h"

#include "../long_run/bot.h"
#include "rules/pitch.h"
#include "shell/input.h"

namespace {

struct Controls {
    bool up, down, heavy, light, confirm;
    bool operator==(const Controls &o) const
    {
        return up == o.up && down == o.down && heavy == o.heavy && light == o.light && confirm == o.confirm;
    }
};

Controls readControlsUnpolled()
{
    return {aimUpHeld(), aimDownHeld(), heavySwingHeld(), lightSwingHeld(), confirmHeld()};
}

// What the rules see after the platform's next poll of the devices.
Controls readControls()
{
    pollControls();
    return readControlsUnpolled();
}

// One way of holding a control on a controller.
struct PadInput {
    const char *name;
    int button;  // -1: the stick instead
    float stick; // left stick Y when button is -1
};

// Moves whatever the bot holds on the keyboard onto controller 2, alternating
// between the two ways of aiming so both are played through whole matches.
void moveKeysToPad(long frame)
{
    const int pad = 2;
    const bool up = fake::keyDown(KEY_UP), down = fake::keyDown(KEY_DOWN);
    const bool heavy = fake::keyDown(KEY_X), light = fake::keyDown(KEY_Z);
    fake::releaseAllKeys();
    const bool useStick = frame % 2 == 0;
    fake::setGamepadButton(pad, GAMEPAD_BUTTON_LEFT_FACE_UP, up && !useStick);
    fake::setGamepadButton(pad, GAMEPAD_BUTTON_LEFT_FACE_DOWN, down && !useStick);
    fake::setGamepadAxis(pad, GAMEPAD_AXIS_LEFT_Y, !useStick ? 0.0f : down ? 0.75f : up ? -1.0f : 0.0f);
    fake::setGamepadButton(pad, GAMEPAD_BUTTON_RIGHT_FACE_LEFT, heavy);
    fake::setGamepadButton(pad, GAMEPAD_BUTTON_RIGHT_FACE_DOWN, light);
}

// Whole matches by the seeded bot, on the keyboard or on a controller; what the match left behind.
std::string playMatches(bool onPad, int matches)
{
    fake::recording = false;
    fake::seedRandom(77);
    fake::randomFallback = fake::seededRandom;
    fake::plugGamepad(2, onPad);
    Bot bot;
    int played = 0;
    ScreenMode lastMode = SCREEN_TITLE;
    long frames = 0;
    char summary[160] = "";
    runFlow([&](long frame) {
        frames = frame;
        if (lastMode == SCREEN_PLAY && screenMode == SCREEN_GAME_OVER) {
            snprintf(summary + strlen(summary), sizeof summary - strlen(summary), "[%d %d %d %d]", score + scorePending,
                     hits, misses, glassCracks);
            played++;
        }
        lastMode = screenMode;
        bot.chooseKeys();
        if (onPad) moveKeysToPad(frame);
        return played < matches;
    });
    return std::string(summary) + " frames " + std::to_string(frames);
}

} // namespace

using Input = GameTest;

TEST_F(Input, EachButtonAndStickGivesExactlyWhatItsKeyGives)
{
    const struct {
        int key;
        PadInput pad;
    } cases[] = {
        {KEY_UP, {"D-pad up", GAMEPAD_BUTTON_LEFT_FACE_UP, 0}},
        {KEY_UP, {"stick up", -1, -0.51f}},
        {KEY_UP, {"stick fully up", -1, -1.0f}},
        {KEY_DOWN, {"D-pad down", GAMEPAD_BUTTON_LEFT_FACE_DOWN, 0}},
        {KEY_DOWN, {"stick down", -1, 0.51f}},
        {KEY_X, {"X / Square", GAMEPAD_BUTTON_RIGHT_FACE_LEFT, 0}},
        {KEY_Z, {"A / Cross", GAMEPAD_BUTTON_RIGHT_FACE_DOWN, 0}},
    };
    for (const auto &c : cases) {
        for (int pad : {0, 3}) {
            fake::reset();
            fake::setKey(c.key, true);
            const Controls fromKey = readControls();
            fake::reset();
            fake::plugGamepad(pad, true);
            if (c.pad.button >= 0) fake::setGamepadButton(pad, c.pad.button, true);
            else fake::setGamepadAxis(pad, GAMEPAD_AXIS_LEFT_Y, c.pad.stick);
            EXPECT_TRUE(readControls() == fromKey) << c.pad.name << " on controller " << pad;
        }
    }
}

TEST_F(Input, WhatIsNotAControlDoesNothing)
{
    const Controls nothing = {false, false, false, false, false};
    // A resting or half-pushed stick, a controller that is not there, buttons with no job.
    for (float stick : {0.5f, -0.5f, 0.2f}) {
        fake::reset();
        fake::plugGamepad(0, true);
        fake::setGamepadAxis(0, GAMEPAD_AXIS_LEFT_Y, stick);
        EXPECT_TRUE(readControls() == nothing) << stick;
    }
    fake::reset();
    fake::setGamepadButton(1, GAMEPAD_BUTTON_RIGHT_FACE_DOWN, true);
    EXPECT_TRUE(readControls() == nothing) << "unplugged controller";
    fake::reset();
    fake::plugGamepad(0, true);
    for (int button : {GAMEPAD_BUTTON_RIGHT_FACE_UP, GAMEPAD_BUTTON_RIGHT_FACE_RIGHT, GAMEPAD_BUTTON_LEFT_FACE_LEFT,
                       GAMEPAD_BUTTON_MIDDLE_LEFT}) {
        fake::setGamepadButton(0, button, true);
    }
    EXPECT_TRUE(readControls() == nothing) << "other buttons";
}

TEST_F(Input, EveryReadUntilTheNextPollAnswersFromOneSnapshot)
{
    fake::setKey(KEY_X, true);
    fake::plugGamepad(0, true);
    fake::setGamepadAxis(0, GAMEPAD_AXIS_LEFT_Y, -1.0f);
    pollControls();
    fake::releaseAllKeys();
    fake::setGamepadAxis(0, GAMEPAD_AXIS_LEFT_Y, 1.0f);
    // The devices have changed, but nothing has polled them: the frame still sees the old snapshot.
    EXPECT_TRUE(heavySwingHeld());
    EXPECT_TRUE(aimUpHeld());
    EXPECT_FALSE(aimDownHeld());
    EXPECT_EQ(heldControls(), CONTROL_HEAVY_SWING | CONTROL_AIM_UP);
    pollControls();
    EXPECT_EQ(heldControls(), CONTROL_AIM_DOWN);

    // A snapshot put in place (a replay's) answers the same way; bits beyond the five are dropped.
    setHeldControls(0xFF);
    EXPECT_TRUE(readControlsUnpolled() == (Controls{true, true, true, true, true}));
    EXPECT_EQ(heldControls(), CONTROL_ALL);
}

TEST_F(Input, StartConfirmsButNeverSwings)
{
    fake::plugGamepad(0, true);
    fake::setGamepadButton(0, GAMEPAD_BUTTON_MIDDLE_RIGHT, true);
    EXPECT_TRUE(readControls() == (Controls{false, false, false, false, true}));
}

TEST_F(Input, KeyboardAndControllerTogetherActLikeBothKeys)
{
    // Up on the keyboard with down on the stick is both arrows held: down wins the aim.
    fake::setKey(KEY_UP, true);
    fake::setKey(KEY_DOWN, true);
    const Controls bothKeys = readControls();
    fake::reset();
    fake::plugGamepad(0, true);
    fake::setKey(KEY_UP, true);
    fake::setGamepadAxis(0, GAMEPAD_AXIS_LEFT_Y, 1.0f);
    EXPECT_TRUE(readControls() == bothKeys);

    // X on the keyboard with A on the controller: a heavy and a light contact on one frame.
    batter = spawnEntity(112, 568, 0, 0, 0, 0, 0);
    activeBall = spawnBall();
    entityPool[activeBall].x = 150;
    entityPool[activeBall].z = 8; // in the low window
    entityPool[activeBall].vx = -10.0f;
    fake::setKey(KEY_X, true);
    fake::setGamepadButton(0, GAMEPAD_BUTTON_RIGHT_FACE_DOWN, true);
    pollControls();
    handleSwingInput();
    EXPECT_EQ(aimInput, 2);
    EXPECT_EQ(hits, 2);
}

TEST_F(Input, WholeMatchesOnAControllerPlayOutExactlyAsOnTheKeyboard)
{
    // Title, instructions, every pitch and game over, twice, confirmed and batted
    // on controller 2 alone: the same seed must give the same matches to the frame.
    const std::string keyboard = playMatches(false, 2);
    fake::reset();
    resetMatch();
    instructionsSeen = 0;
    const std::string pad = playMatches(true, 2);
    EXPECT_EQ(pad, keyboard);
    EXPECT_NE(keyboard.find("]["), std::string::npos) << keyboard;
}
