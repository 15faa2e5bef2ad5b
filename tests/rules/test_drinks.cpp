/*
 * Checks the drink rules through the shared game fixture. A called strike raises the banner, plays
 * one gulp and spawns a glass prop beside the batter. After a fixed count of updates, the prop is
 * thrown with scripted random speeds while the batter's drinking brain ends. A missing batter
 * index spawns nothing, and the drunk level drives the level names, the strength and the camera
 * sway.
 */
#include "game_fixture.h"

#include "rules/drinks.h"
#include "rules/pitch.h"
#include "world/behaviours.h"
#include "world/motion.h"
#include "world/phase_counters.h"

using Drinks = GameTest;

// A pitch call of 1 on the active ball is read as a strike, and the glass is expected in the pool
// slot right after the ball.
TEST_F(Drinks, StrikePlaysTheGulpInTheFrameTheBannerRises)
{
    screenMode = SCREEN_PLAY;
    batter = spawnEntity(112, 568, 0, 0, 0, 0, 0);
    const int ball = spawnBall();
    activeBall = ball;
    entityPool[ball].pitchCall = 1;
    updateEntities();
    EXPECT_EQ(bannerKind, 1);
    EXPECT_EQ(fake::playedSounds(), (std::vector<std::string>{"sfx/011.wav"}));
    EXPECT_EQ(drinkPending, 1);
    const Entity &prop = entityPool[ball + 1];
    EXPECT_EQ(prop.brain, BRAIN_DRINK_PROP);
    EXPECT_EQ(prop.x, 132.0f);
    EXPECT_EQ(prop.y, 569.0f);
    EXPECT_EQ(prop.z, 42.0f);
    EXPECT_EQ(prop.rotation, 225.0f);
    EXPECT_EQ(prop.cellX, 19);
    EXPECT_EQ(prop.timer, 1);
}

TEST_F(Drinks, PropIsThrownAndBatterStopsOnTheSameHundredEightiethUpdate)
{
    screenMode = SCREEN_PLAY;
    batter = spawnEntity(112, 568, 0, 0, 0, 0, 0);
    // takeDrink puts the glass in the slot after the batter; 179 updates leave both unchanged, so
    // the throw lands exactly on update 180.
    takeDrink();
    const int prop = batter + 1;
    for (int update = 1; update < 180; update++) updateEntities();
    EXPECT_EQ(entityPool[batter].brain, BRAIN_DRINKING);
    EXPECT_EQ(entityPool[prop].brain, BRAIN_DRINK_PROP);
    EXPECT_EQ(entityPool[prop].x, 132.0f);
    // These four draws feed the glass's spin and speeds on the next update.
    script({12000, 4000, 0, 2000});
    updateEntities();
    EXPECT_EQ(entityPool[batter].brain, BRAIN_NONE);
    const Entity &p = entityPool[prop];
    EXPECT_EQ(p.brain, BRAIN_PHYSICS);
    EXPECT_EQ(p.gravity, 1);
    EXPECT_EQ(p.spin, 6.0f);
    EXPECT_EQ(p.vx, 2.0f);
    EXPECT_EQ(p.vy, -3.0f);
    EXPECT_EQ(p.vz, 5.0f);
    EXPECT_EQ(fake::playedSounds().size(), 1u) << "one gulp per drink";
}

TEST_F(Drinks, NoBatterMeansNoGlassAndNoStrayWrite)
{
    // Neither -1 nor index 900 names a spawned batter, so takeDrink must leave every pool slot
    // unused.
    batter = -1;
    takeDrink();
    batter = 900;
    takeDrink();
    int live = 0;
    for (const Entity &e : entityPool) live += e.inUse;
    EXPECT_EQ(live, 0);
}

TEST_F(Drinks, LevelNamesStrengthAndSway)
{
    EXPECT_STREQ(drunkLevelNames[0], "SOBER");
    EXPECT_STREQ(drunkLevelNames[5], "WONKY");
    EXPECT_STREQ(drunkLevelNames[10], "BLARGH");
    EXPECT_EQ(strengthForLevel(0), 0.00035f);
    // The expected value is computed in double and then narrowed, so strength rises by 0.0001 per
    // level from 0.00035.
    EXPECT_EQ(strengthForLevel(10), static_cast<float>(10 * 0.0001 + 0.00035));

    screenMode = SCREEN_PLAY;
    drunkLevel = 5;
    bobPhase = 90;
    swayPhase = 270;
    // With level 5 and these phases, the camera tilts by 1 and zooms to 0.9925; level 0, or the
    // game-over screen, puts it back to rotation 0 and zoom 1.
    applyDrunkSway();
    EXPECT_FLOAT_EQ(camera.rotation, 1.0f);
    EXPECT_FLOAT_EQ(camera.zoom, 0.9925f);
    drunkLevel = 0;
    applyDrunkSway();
    EXPECT_EQ(camera.rotation, 0.0f);
    EXPECT_EQ(camera.zoom, 1.0f);
    drunkLevel = 10;
    screenMode = SCREEN_GAME_OVER;
    applyDrunkSway();
    EXPECT_EQ(camera.rotation, 0.0f);
    EXPECT_EQ(camera.zoom, 1.0f);
}
