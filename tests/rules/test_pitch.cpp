/*
 * Checks pitching and batting through the shared fixture, always on the play screen. Covered are
 * the pitcher's idle count, wind-up and throw, the single draw that sets a pitch's speeds, and
 * strike or ball calls once an unhit pitch is done. Also covered are the bat's contact windows,
 * hit return speeds, swing keys and poses, and a full entity pool. Helpers field both players,
 * place a ball directly, or run updateEntities until activeBall goes back to -1.
 */
#include "game_fixture.h"

#include "rules/pitch.h"
#include "shell/input.h"
#include "shell/frame_step.h"
#include "world/behaviours.h"
#include "world/motion.h"

namespace {

// Places the batter and pitcher on the same y of 568 that pitches use; only the pitcher gets a
// brain, so updateEntities drives its count and throw.
void fieldPlayers()
{
    batter = spawnEntity(112, 568, 0, 0, 0, 0, 0);
    pitcher = spawnEntity(1085, 568, 0, 6, 0, 0, 0);
    entityPool[pitcher].brain = BRAIN_PITCHER;
}

// Runs the world until the pitch in flight is called (or a limit), with a script for the keys.
int playOutPitch(int limit = 2000)
{
    // The limit keeps a pitch that is never called from hanging the test; a return equal to the
    // limit means the call never came.
    int frames = 0;
    while (activeBall != -1 && frames < limit) {
        updateEntities();
        frames++;
    }
    return frames;
}

// Puts a fresh ball at a chosen x and height, moving toward the batter at the given speed, for
// tests that call the bat directly.
int ballAt(float x, float z, float vx = -10.0f)
{
    int ball = spawnBall();
    entityPool[ball].x = x;
    entityPool[ball].z = z;
    entityPool[ball].vx = vx;
    return ball;
}

} // namespace

class Pitch : public GameTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first so the play screen set here is not reset by it.
        GameTest::SetUp();
        screenMode = SCREEN_PLAY;
    }
};

// The pitcher counts 101 frames, winds up for 81 more and throws one frame later, on frame 183;
// its cell steps 6, 7, 8 across those stages, and the throw spends one of the 20 pitches.
TEST_F(Pitch, PitcherCountsWindsUpAndThrowsOnTheFirstFrameOfTheThrow)
{
    fieldPlayers();
    Entity &p = entityPool[pitcher];
    int throwFrame = 0;
    for (int frame = 1; frame <= 400 && throwFrame == 0; frame++) {
        updateEntities();
        if (activeBall != -1) throwFrame = frame;
        if (frame == 101) {
            EXPECT_EQ(p.cellX, 6);
        }
        if (frame == 102) {
            EXPECT_EQ(p.cellX, 7);
        }
    }
    EXPECT_EQ(throwFrame, 101 + 81 + 1);
    EXPECT_EQ(p.cellX, 8);
    EXPECT_EQ(pitchesLeft, 19);
    const Entity &b = entityPool[activeBall];
    EXPECT_EQ(b.collisionKind, COLLIDE_BALL);
    EXPECT_EQ(b.brain, BRAIN_PHYSICS);
    EXPECT_EQ(b.scale, 2.0f);
    EXPECT_EQ(b.cellX, 1);
    EXPECT_EQ(b.gravity, 1);
    EXPECT_EQ(b.y, 568.0f);

    // The idle count stands still while a ball is in play and off the play screen.
    p.phase = 0;
    p.timer = 5;
    updatePitcher(pitcher);
    // A timer left at 5 after each call shows the count did not move.
    EXPECT_EQ(p.timer, 5);
    activeBall = -1;
    screenMode = SCREEN_GAME_OVER;
    updatePitcher(pitcher);
    EXPECT_EQ(p.timer, 5);
}

// The draw, in thousandths, sets vx = -18 + 5.25 per thousand and vz = 2.5 + 1 per thousand, so
// draw 1000 gives vx -12.75 and vz 3.5.
TEST_F(Pitch, OneDrawSetsBothSpeeds)
{
    const struct {
        int draw;
        float vx, vz;
    } cases[] = {{0, -18.0f, 2.5f}, {2000, -7.5f, 4.5f}, {1000, 5.25f - 18.0f, 3.5f}, {333, 0.333f * 5.25f - 18.0f, 2.833f}};
    for (const auto &c : cases) {
        script({600, c.draw}); // the spawn's countdown, then the pitch
        int ball = pitchBall();
        EXPECT_EQ(entityPool[ball].x, 1040.0f);
        EXPECT_EQ(entityPool[ball].y, 568.0f);
        EXPECT_EQ(entityPool[ball].z, 40.0f);
        EXPECT_FLOAT_EQ(entityPool[ball].vx, c.vx) << c.draw;
        EXPECT_FLOAT_EQ(entityPool[ball].vz, c.vz) << c.draw;
        EXPECT_EQ(entityPool[ball].vy, 0.0f);
    }
}

// Draw 0 throws fast and low for a strike, which keeps the spent pitch and adds a miss and a
// pending drink; draw 2000 throws slow and high for a ball, which gives the pitch back so the
// count returns to 20.
TEST_F(Pitch, FastLowPitchIsAStrikeAndSlowHighOneABall)
{
    fieldPlayers();
    const struct {
        int draw;
        int banner;
        int pitches;
        int misses;
    } cases[] = {{0, 1, 19, 1}, {2000, 0, 20, 0}};
    for (const auto &c : cases) {
        pitchesLeft = 20;
        misses = 0;
        fake::calls.clear();
        script({600, c.draw});
        activeBall = pitchBall();
        // Mirrors the pitcher's own decrement at the throw, since pitchBall is called directly
        // here.
        pitchesLeft--;
        const int frames = playOutPitch();
        EXPECT_GE(frames, 135) << "an unhit pitch needs time to come to rest";
        EXPECT_EQ(bannerKind, c.banner) << c.draw;
        EXPECT_EQ(bannerAlpha, 2.0f);
        EXPECT_EQ(pitchesLeft, c.pitches);
        EXPECT_EQ(misses, c.misses);
        EXPECT_EQ(drinkPending, c.misses);
        EXPECT_EQ(swingTaken, 0);
        if (c.banner == 1) {
            // Set to -300 by the call, then counted once by the pitcher in the same frame.
            EXPECT_EQ(entityPool[pitcher].timer, -299);
            EXPECT_EQ(entityPool[batter].brain, BRAIN_DRINKING);
        }
        // Cleared so the next case starts without a drink waiting.
        drinkPending = 0;
    }
}

// Each run restarts the pitcher's count at zero, plays the pitch out and counts frames to the next
// throw; the 300-frame gap matches the -300 timer a strike leaves.
TEST_F(Pitch, StrikeDelaysTheNextPitchBy300Frames)
{
    fieldPlayers();
    auto framesToNextThrow = [&](int draw) {
        script({600, draw});
        activeBall = pitchBall();
        Entity &p = entityPool[pitcher];
        p.phase = 0;
        p.timer = 0;
        playOutPitch();
        int frames = 0;
        while (activeBall == -1 && frames < 2000) {
            updateEntities();
            frames++;
        }
        const int thrown = activeBall;
        // The new ball is stopped and released so the next run starts with no ball in play.
        activeBall = -1;
        entityPool[thrown].vx = entityPool[thrown].vy = entityPool[thrown].vz = 0;
        return frames;
    };
    const int afterBall = framesToNextThrow(2000);
    const int afterStrike = framesToNextThrow(0);
    EXPECT_EQ(afterStrike - afterBall, 300);
}

// Level aim hits for x 100 to 180 and z 20 to 65 inclusive; up aim reaches z 80 but not 34, down
// aim reaches z 5 but not 51, and both arrows act as down. A ball index of -1 or 768 never makes
// contact.
TEST_F(Pitch, BatWindowEdges)
{
    const struct {
        float x, z;
        bool up, down;
        int contact;
    } cases[] = {
        {180, 20, false, false, 1}, {181, 20, false, false, 0}, {100, 65, false, false, 1},
        {99.9f, 40, false, false, 0}, {150, 19, false, false, 0}, {150, 65.1f, false, false, 0},
        {150, 80, true, false, 1},  {150, 34, true, false, 0},   {150, 5, false, true, 1},
        {150, 51, false, true, 0},  {150, 5, true, true, 1},     {150, 51, true, true, 0},
    };
    for (const auto &c : cases) {
        int ball = ballAt(c.x, c.z);
        activeBall = ball;
        EXPECT_EQ(batContact(true, c.up, c.down, ball), c.contact) << c.x << "," << c.z << " " << c.up << c.down;
        // Freed so balls do not pile up across cases.
        resetEntity(ball);
    }
    EXPECT_EQ(batContact(true, false, false, -1), 0);
    EXPECT_EQ(batContact(true, false, false, 768), 0);
}

// A heavy swing returns vx at -1.75 times the incoming speed and a light one at -1.1, so -10 gives
// 17.5 or 11. vy runs from 10 at x 100 to -10 at x 180, and vz is (z - 20) / 45 * 10 - 5 + 5.5, so
// z 65 gives 10.5. Every hit marks the ball with call 2.
TEST_F(Pitch, HitSendsTheBallBackBySwingTimingAndHeight)
{
    const struct {
        float x, z;
        bool heavy;
        float vx, vy, vz;
    } cases[] = {
        {100, 20, true, 17.5f, 10.0f, 0.5f},
        {180, 65, false, 11.0f, -10.0f, 10.5f},
        {140, 42.5f, true, 17.5f, 0.0f, 5.5f},
    };
    for (const auto &c : cases) {
        int ball = ballAt(c.x, c.z, -10.0f);
        activeBall = ball;
        ASSERT_EQ(batContact(c.heavy, false, false, ball), 1);
        EXPECT_FLOAT_EQ(entityPool[ball].vx, c.vx);
        EXPECT_FLOAT_EQ(entityPool[ball].vy, c.vy);
        EXPECT_FLOAT_EQ(entityPool[ball].vz, c.vz);
        EXPECT_EQ(entityPool[ball].pitchCall, 2);
    }
    // Terms rounded to single precision one by one.
    int ball = ballAt(137.3f, 31.7f, -13.1f);
    activeBall = ball;
    batContact(false, false, true, ball);
    // Each volatile step forces its term to single precision; the down aim measures height from 5
    // instead of 20.
    volatile float across = (137.3f - 100.0f);
    across = across / 80.0f;
    volatile float spread = across * 20.0f;
    spread = spread - 10.0f;
    volatile float height = 31.7f - 5.0f;
    height = height / 45.0f;
    volatile float lift = height * 10.0f;
    lift = lift - 5.0f;
    lift = lift + 5.5f;
    EXPECT_EQ(entityPool[ball].vy, -static_cast<float>(spread));
    EXPECT_EQ(entityPool[ball].vz, static_cast<float>(lift));
}

TEST_F(Pitch, BothSwingKeysOnOneFrameMakeTwoContacts)
{
    fieldPlayers();
    // X and Z pressed together hit twice in one frame: the heavy hit turns vx -10 into 17.5, then
    // the light one multiplies by -1.1 to -19.25, each with its own sound.
    activeBall = ballAt(150, 40, -10.0f);
    fake::setKey(KEY_X, true);
    fake::setKey(KEY_Z, true);
    pollControls();
    script({2, 1});
    handleSwingInput();
    EXPECT_FLOAT_EQ(entityPool[activeBall].vx, -10.0f * 1.925f);
    // Compared exactly, in the order the two contacts apply their factors.
    EXPECT_EQ(entityPool[activeBall].vx, (-10.0f * -1.75f) * -1.1f);
    EXPECT_EQ(hits, 2);
    EXPECT_EQ(fake::playedSounds(), (std::vector<std::string>{"sfx/006.wav", "sfx/005.wav"}));
    EXPECT_EQ(shakeFrames, 20);
    EXPECT_EQ(swingTaken, 1);
    EXPECT_EQ(swingCooldown, 120);
    EXPECT_EQ(entityPool[batter].cellX, 3) << "level swing until the first aimed one";
}

TEST_F(Pitch, BothArrowsAimLowAndOneSwingPerPitch)
{
    fieldPlayers();
    // Pressing both arrows sets aim 2, the low window, so a ball at z 8 is hit.
    activeBall = ballAt(150, 8, -10.0f);
    fake::setKey(KEY_UP, true);
    fake::setKey(KEY_DOWN, true);
    fake::setKey(KEY_Z, true);
    pollControls();
    handleSwingInput();
    EXPECT_EQ(hits, 1) << "the low window holds z 8";
    EXPECT_EQ(aimInput, 2);
    EXPECT_EQ(entityPool[batter].cellX, 5);

    // No second swing at the same pitch, even after the swing pose ends.
    const float vx = entityPool[activeBall].vx;
    // 200 more frames outlast the 120-frame cooldown, yet the same pitch allows no second swing.
    for (int frame = 0; frame < 200; frame++) handleSwingInput();
    EXPECT_EQ(hits, 1);
    EXPECT_EQ(entityPool[activeBall].vx, vx);
    EXPECT_EQ(swingCooldown, 0);
    EXPECT_EQ(entityPool[batter].cellX, 2) << "ready pose, down wins";
}

// An up-aimed swing shows cell 4 from its first frame through frame 120 and the ready cell 0 on
// frame 121; a drinking batter shows cell 9 instead.
TEST_F(Pitch, SwingPoseHeldFor120FramesAndDrinkingShowsOverIt)
{
    fieldPlayers();
    aimInput = 1;
    activeBall = ballAt(600, 40, -10.0f); // far away: a miss
    fake::setKey(KEY_X, true);
    pollControls();
    handleSwingInput();
    fake::releaseAllKeys();
    pollControls();
    EXPECT_EQ(hits, 0);
    EXPECT_EQ(entityPool[batter].cellX, 4);
    for (int frame = 2; frame <= 120; frame++) {
        handleSwingInput();
        ASSERT_EQ(entityPool[batter].cellX, 4) << frame;
    }
    handleSwingInput();
    EXPECT_EQ(entityPool[batter].cellX, 0);
    entityPool[batter].brain = BRAIN_DRINKING;
    handleSwingInput();
    EXPECT_EQ(entityPool[batter].cellX, 9);
}

// A ball with call 2, crawling through the zone, is dropped from play without a banner, a spent
// pitch or a miss, and stays alive in the pool.
TEST_F(Pitch, HitBallIsNeverJudgedAgainAndGivesNoCall)
{
    fieldPlayers();
    activeBall = ballAt(150, 40, -10.0f);
    entityPool[activeBall].pitchCall = 2;
    entityPool[activeBall].x = 140; // rolling through the zone
    entityPool[activeBall].vx = entityPool[activeBall].vy = entityPool[activeBall].vz = 0.05f;
    resolvePitch();
    EXPECT_EQ(bannerKind, -1);
    EXPECT_EQ(pitchesLeft, 20);
    EXPECT_EQ(misses, 0);
    EXPECT_EQ(activeBall, -1);
    // The ball stays in the room.
    int live = 0;
    for (const Entity &e : entityPool) live += e.inUse && e.collisionKind == COLLIDE_BALL;
    EXPECT_EQ(live, 1);
}

TEST_F(Pitch, FullPoolThrowsNoBallAndLeavesNoStaleHandle)
{
    fieldPlayers();
    // Spawns until the pool reports full with -1.
    while (spawnEntity(0, 0, 0, 0, 0, 0, 0) != -1) {
    }
    EXPECT_EQ(pitchBall(), -1);
    Entity &p = entityPool[pitcher];
    // Running the pitcher from phase 2 with timer 0 must still leave activeBall at -1 when no ball
    // can be spawned.
    p.phase = 2;
    p.timer = 0;
    updatePitcher(pitcher);
    EXPECT_EQ(activeBall, -1);
}
