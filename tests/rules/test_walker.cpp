/*
 * Checks the walker: the random chance in maybeSpawnWalker, the walk from spawn to removal as
 * updateEntities drives it together with the doors, how the door cues fill the cue queue, and how
 * resetMatch clears a walker still out. The fixture builds the scene and enters play mode, so
 * leftDoor, rightDoor and the cue queue exist before every test.
 */
#include "game_fixture.h"

#include "rules/walker.h"
#include "shell/match_flow.h"
#include "world/behaviours.h"
#include "world/motion.h"

class Walker : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        buildScene();
        screenMode = SCREEN_PLAY;
    }
};

TEST_F(Walker, ChanceOnlyWithThreePitchesLeftAndOneAtATime)
{
    pitchesLeft = 2;
    script({0});
    maybeSpawnWalker();
    EXPECT_EQ(walker, -1);
    // With two pitches left, no value is drawn and the scripted 0 is still queued.
    EXPECT_EQ(fake::scriptedRandom.size(), 1u) << "no draw with two pitches left";

    pitchesLeft = 3;
    fake::scriptedRandom.clear();
    script({40});
    maybeSpawnWalker();
    EXPECT_EQ(walker, -1);
    // A draw of 40 spawns nothing and 39 does, so the chance passes only below 40. The spawn then
    // takes the next three values.
    script({39, 600, 2, 600});
    maybeSpawnWalker();
    ASSERT_NE(walker, -1);
    const Entity &w = entityPool[walker];
    EXPECT_EQ(w.tint.r, 190);
    EXPECT_EQ(w.tint.b, 229);
    EXPECT_EQ(w.y, 1200.0f);
    EXPECT_EQ(w.brain, BRAIN_WALKER);
    EXPECT_EQ(entityPool[w.attached].cellX, 19);
    const int first = walker;
    // A draw of 0 would pass, but a walker is already out, so nothing new spawns.
    script({0});
    maybeSpawnWalker();
    EXPECT_EQ(walker, first);
}

TEST_F(Walker, WholeTimeline)
{
    walker = spawnWalker();
    const int self = walker;
    const int shadow = entityPool[self].attached;
    int doorsOpenAt = 0, stopAt = 0, doorsCloseAt = 0, freedAt = 0, backAt = 0;
    // Each event is recorded at the update it first appears. Door moves are found by the left
    // door's countdown turning to 122, first on opening and again on closing.
    for (int update = 1; update <= 950 && freedAt == 0; update++) {
        const float leftBefore = entityPool[leftDoor].countdown;
        const float yBefore = entityPool[self].y;
        updateEntities();
        if (walker == -1) {
            freedAt = update;
            break;
        }
        const Entity &w = entityPool[self];
        if (entityPool[leftDoor].countdown == 122 && leftBefore != 122 && doorsOpenAt == 0) doorsOpenAt = update;
        else if (entityPool[leftDoor].countdown == 122 && leftBefore != 122) doorsCloseAt = update;
        if (w.y == 900.0f && stopAt == 0) stopAt = update;
        if (w.y > yBefore && backAt == 0) backAt = update;
        if (update <= 300) {
            // The walk frame cycles through 10 to 13 every 15 updates, counted down toward update
            // 300. Update 1 gives 299/15 = 19, and 19 % 4 = 3, so frame 13; update 300 gives frame
            // 10.
            EXPECT_EQ(w.cellX, 10 + ((300 - update) / 15) % 4) << update;
        }
    }
    EXPECT_EQ(doorsOpenAt, 155);
    // From y 1200 the walker stops at 900 after 300 updates, one pixel per update.
    EXPECT_EQ(stopAt, 300);
    EXPECT_EQ(backAt, 602);
    EXPECT_EQ(doorsCloseAt, 801);
    EXPECT_EQ(freedAt, 901);
    EXPECT_FALSE(entityPool[self].inUse);
    EXPECT_FALSE(entityPool[shadow].inUse);
    // The doors went out 61 pixels and come back exactly once their slide ends.
    for (int i = 0; i < 30; i++) updateEntities();
    EXPECT_EQ(entityPool[leftDoor].x, 996.0f);
    EXPECT_EQ(entityPool[rightDoor].x, 1064.0f);
}

TEST_F(Walker, DoorCuesAreQueuedOneByOne)
{
    // openDoors queues the slide sound 25 at once and the bell 24 after 120.
    openDoors();
    EXPECT_EQ(cueQueue[0].sound, 25);
    EXPECT_EQ(cueQueue[0].wait, 0);
    EXPECT_EQ(cueQueue[1].sound, 24);
    EXPECT_EQ(cueQueue[1].wait, 120);
    // With one slot left the slide is kept and the bell dropped.
    for (int i = 2; i < CUE_SLOTS - 1; i++) queueCue(20, 500);
    testing::internal::CaptureStdout();
    openDoors();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Couldn't queue sfx. No slots available\n");
    EXPECT_EQ(cueQueue[CUE_SLOTS - 1].sound, 25);
    for (int i = 0; i < 60; i++) updateEntities();
    // Sixty updates slide each door 30 pixels outward.
    EXPECT_EQ(entityPool[leftDoor].x, 966.0f);
    EXPECT_EQ(entityPool[rightDoor].x, 1094.0f);
}

TEST_F(Walker, WalkerOutFinishesAfterThePitchesRunOutAndVanishesWithTheReset)
{
    walker = spawnWalker();
    pitchesLeft = 0;
    screenMode = SCREEN_GAME_OVER;
    gameOver = 1;
    // After the game is over the walker keeps going; 400 updates bring it to phase 1.
    for (int i = 0; i < 400; i++) updateEntities();
    EXPECT_NE(walker, -1);
    EXPECT_EQ(entityPool[walker].phase, 1);
    resetMatch();
    EXPECT_EQ(walker, -1);
}
