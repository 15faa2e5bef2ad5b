/*
 * Checks the per-update brains that updateEntities runs (fade, slide, spin, physics) and the phase
 * counters that advanceAnimations steps, each from the fresh pool and match that SetUp leaves.
 */
#include "game_fixture.h"

#include "world/behaviours.h"
#include "world/motion.h"
#include "world/phase_counters.h"

using Behaviours = GameTest;

TEST_F(Behaviours, FadedPuffIsFreedOnItsThirtyFourthUpdate)
{
    int id = place(10, 400, 0);
    entityPool[id].brain = BRAIN_FADE;
    // Spawned at alpha 1, the puff is at 0.01 after 33 updates and still live; the 34th update
    // frees its slot.
    for (int update = 1; update <= 33; update++) {
        updateEntities();
        ASSERT_TRUE(entityPool[id].inUse) << update;
    }
    EXPECT_NEAR(entityPool[id].alpha, 0.01f, 1e-5f);
    updateEntities();
    EXPECT_FALSE(entityPool[id].inUse);
}

TEST_F(Behaviours, DoorSlidesSixtyOnePixelsThenStays)
{
    int id = place(996, 956, 0);
    Entity &door = entityPool[id];
    door.brain = BRAIN_SLIDE;
    door.countdown = 122;
    door.vx = 0.5f;
    // 122 updates at 0.5 a frame move the door 61 pixels as the countdown runs out. After that it
    // stays put though vx is still 0.5, so the countdown, not the speed, ends the slide.
    for (int i = 0; i < 122; i++) updateEntities();
    EXPECT_EQ(door.x, 996.0f + 61.0f);
    for (int i = 0; i < 50; i++) updateEntities();
    EXPECT_EQ(door.x, 996.0f + 61.0f);
    EXPECT_EQ(door.vx, 0.5f);
    EXPECT_EQ(door.countdown, 0);
}

TEST_F(Behaviours, SpinAddsOncePerFramePhysicsOncePerSubstep)
{
    int light = place(44, 320, 164);
    entityPool[light].brain = BRAIN_SPIN;
    entityPool[light].spin = 5;
    entityPool[light].rotation = 355;
    int item = place(500, 600, 100, 1, 0, 0);
    entityPool[item].brain = BRAIN_PHYSICS;
    entityPool[item].substeps = 2;
    entityPool[item].spin = 5;
    // The light gets its spin once per update: 355, then 360, then 365 with no wrap. The item gets
    // its spin once per substep, so two updates of two substeps give 4 × 5 = 20.
    updateEntities();
    EXPECT_EQ(entityPool[light].rotation, 360.0f);
    updateEntities();
    EXPECT_EQ(entityPool[light].rotation, 365.0f) << "no wrap-around";
    EXPECT_EQ(entityPool[item].rotation, 20.0f);
}

using PhaseCounters = GameTest;

TEST_F(PhaseCounters, FirstStepAfterAResetAndTheWrapEdges)
{
    advanceAnimations();
    EXPECT_EQ(swayPhase, 2.0f);
    EXPECT_NEAR(blinkPhase, 0.05f, 1e-6f);
    EXPECT_EQ(pulsePhase, 5.0f);
    EXPECT_EQ(logoPhase, 1.0f + 0.04f);
    EXPECT_EQ(emojiCycle, 3.0f);
    EXPECT_EQ(bobPhase, 3.0f);
    EXPECT_EQ(bannerAlpha, 1.0f - 0.01f);

    const struct {
        float *counter;
        float before, after;
    } edges[] = {
        {&swayPhase, 359, 360},  {&swayPhase, 360, 1},     {&bobPhase, 358, 0},   {&bobPhase, 359, 1},
        {&emojiCycle, 1438, 0},  {&emojiCycle, 1439, 1},   {&pulsePhase, 357, 1}, {&pulsePhase, 356, 360},
        {&logoPhase, 360, 0.04f}, {&bannerAlpha, 0.005f, 0}, {&bannerAlpha, 0, 0},
    };
    // The table reads off each counter's step and wrap: sway steps 1 within 1..360, bob steps 2
    // modulo 360, the emoji cycle steps 2 modulo 1440, pulse steps 4 and wraps 361 to 1, the logo
    // drops 360 once past it, and the banner alpha falls 0.01 and stops at 0.
    for (const auto &edge : edges) {
        *edge.counter = edge.before;
        advanceAnimations();
        EXPECT_NEAR(*edge.counter, edge.after, 1e-4f) << edge.before;
    }
}

TEST_F(PhaseCounters, CyclesRunTheirFullLength)
{
    int swayWraps = 0, bobWraps = 0, emojiWraps = 0, pulseWraps = 0;
    // Over 720 frames those steps give 720 / 360 = 2 sway wraps, 1440 / 360 = 4 bob, 1440 / 1440 =
    // 1 emoji and 2880 / 360 = 8 pulse, and sway and emoji end back on 1.
    for (int frame = 1; frame <= 720; frame++) {
        const float sway = swayPhase, bob = bobPhase, emoji = emojiCycle, pulse = pulsePhase;
        advanceAnimations();
        swayWraps += swayPhase < sway;
        bobWraps += bobPhase < bob;
        emojiWraps += emojiCycle < emoji;
        pulseWraps += pulsePhase < pulse;
        EXPECT_LT(blinkPhase, 1.0f + 1e-6f);
    }
    EXPECT_EQ(swayWraps, 2);
    EXPECT_EQ(bobWraps, 4);
    EXPECT_EQ(emojiWraps, 1);
    EXPECT_EQ(pulseWraps, 8);
    EXPECT_EQ(swayPhase, 1.0f);
    EXPECT_EQ(emojiCycle, 1.0f);
}
