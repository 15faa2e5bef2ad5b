/*
 * Checks the rack rules through the shared GameTest state (entityPool, racks, cueQueue,
 * scorePending, itemsLaunched). It covers how building the scene fills the racks, how a single
 * item is spawned, the out-of-range guards, the knock-off radius and launch speeds in
 * tossRackItems, and glass cracks scored through physicsStep. Random draws come first from the
 * values passed to script(), taken in order. When those run out, fake::randomFallback supplies
 * them, so each test pins the numbers it asserts on.
 */
#include "game_fixture.h"

#include "rules/pitch.h"
#include "rules/racks.h"
#include "shell/match_flow.h"
#include "world/behaviours.h"
#include "world/motion.h"

namespace {

// Counts live entities tagged with the given rack. The default y of -1 counts every row; any other
// y must match exactly, e.g. 381.0f. Each boolean term adds 0 or 1.
int itemsOn(int rack, float y = -1.0f)
{
    int n = 0;
    for (const Entity &e : entityPool) n += e.inUse && e.rackId == rack && (y < 0 || e.y == y);
    return n;
}

// Counts cue slots holding a sound; -1 marks an empty slot, as the launch test expects of slot 2
// after two cues.
int queuedCues()
{
    int n = 0;
    for (const SoundCue &c : cueQueue) n += c.sound != -1;
    return n;
}

} // namespace

using Racks = GameTest;

TEST_F(Racks, SceneBuildFillsEveryRackTwice)
{
    buildScene();
    EXPECT_EQ(itemsOn(0), 52);
    // Rack 0's 52 items are split evenly over two rows, 26 at y 381 and 26 at y 379.
    EXPECT_EQ(itemsOn(0, 381.0f), 26);
    EXPECT_EQ(itemsOn(0, 379.0f), 26);
    // Expected item count per rack, in rack order; they sum to the 474 checked below
    // (52+38+104+40+48+52+36+104).
    const int perRack[8] = {52, 38, 104, 40, 48, 52, 36, 104};
    int total = 0;
    for (int k = 0; k < 8; k++) {
        EXPECT_EQ(itemsOn(k), perRack[k]) << k;
        total += itemsOn(k);
        const Entity &r = entityPool[racks[k]];
        EXPECT_EQ(r.drawMode, 2);
        EXPECT_EQ(r.collisionKind, COLLIDE_RACK);
        // The rack's width is four times its placement width, matching the scale of 4 its items
        // are drawn at.
        EXPECT_EQ(r.rackWidth, 4 * rackPlacements[k].width);
        EXPECT_EQ(r.sheet.id, texRack[k].id);
    }
    EXPECT_EQ(total, 474);
    // Rack 0 is built and filled before rack 1 is created.
    EXPECT_EQ(racks[0], 1);
    // Rack 0 sits in slot 1 and its 52 items take slots 2 to 53, so rack 1 lands in slot 54.
    EXPECT_EQ(racks[1], 1 + 1 + 52);
}

TEST_F(Racks, ItemsTakeOneOfFourVariantsAndStandStill)
{
    racks[0] = spawnRack(43, 95, 82, texRack[0]);
    script({600, 3}); // the spawn's countdown would come after the variant draw
    fake::scriptedRandom.clear();
    // The item takes 2 as its variant draw and 700 as its countdown, in that order, which shows as
    // cellX 5 and countdown 700.
    script({2, 700});
    int id = spawnRackItem(188, 380, 40, 3, 0);
    const Entity &item = entityPool[id];
    EXPECT_EQ(item.cellX, 5);
    EXPECT_EQ(item.countdown, 700);
    // The y of 380 passed in is stored as 381.
    EXPECT_EQ(item.y, 381.0f);
    EXPECT_EQ(item.z, 40.0f);
    EXPECT_EQ(item.scale, 4.0f);
    EXPECT_EQ(item.substeps, 2);
    EXPECT_EQ(item.collisionKind, COLLIDE_ITEM);
    EXPECT_EQ(item.brain, BRAIN_NONE);
    EXPECT_EQ(item.gravity, 0);
}

// Each guard prints one line and returns; spawnRackItem also returns -1. Rack indices 8 and 9 are
// past the eight racks, and 768 is out of range as an entity.
TEST_F(Racks, RangeGuardsPrintTheirLines)
{
    testing::internal::CaptureStdout();
    populateRack(8, 0);
    EXPECT_EQ(spawnRackItem(0, 0, 0, 3, -1), -1);
    tossRackItems(0, 768);
    tossRackItems(9, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Rack OOB in populate rack. WTF mang? Rack = 8\n"
              "Rack OOB in spawn bag. WTF mang? Rack = -1\n"
              "Who OOB in toss stuff. WTF mang? Who = 768\n"
              "Rack OOB in toss stuff. WTF mang? Rack = 9\n");
}

TEST_F(Racks, KnockOffDistanceOnTheFloorPlane)
{
    racks[0] = spawnRack(43, 95, 82, texRack[0]);
    const int near = spawnRackItem(263, 380, 40, 3, 0); // truncated x 263, y 381
    const int far = spawnRackItem(264, 380, 0, 3, 0);
    const int diagonal = spawnRackItem(244, 380, 0, 3, 0); // dx 44, dy 45: 1936 + 2025 = 3961
    int ball = spawnBall();
    entityPool[ball].x = 200.9f;
    entityPool[ball].y = 336.9f; // truncates to 336: dy 45 for the diagonal
    // Moving the two items onto the ball's truncated y leaves only x between them and the ball.
    entityPool[near].y = 336.0f;
    entityPool[far].y = 336.0f;
    // Every random range yields its minimum, so launch speeds and bursts are fixed.
    fake::randomFallback = [](int min, int) { return min; };
    tossRackItems(0, ball);
    // The ball truncates to (200, 336), so near is 63 pixels away and far is 64. An item is freed
    // only below 64 pixels, the same squared limit of 4096 that the diagonal's 3961 passes.
    EXPECT_EQ(entityPool[near].rackId, -1) << "63 pixels along x";
    EXPECT_EQ(entityPool[far].rackId, 0) << "64 pixels stays";
    EXPECT_EQ(entityPool[diagonal].rackId, -1);
    EXPECT_EQ(itemsLaunched, 2);
    // 250 points per freed item, two items freed.
    EXPECT_EQ(scorePending, 500);
}

TEST_F(Racks, LooseItemDrawsItsFourSpeedsInOrder)
{
    racks[0] = spawnRack(43, 95, 82, texRack[0]);
    int item = spawnRackItem(200, 380, 40, 3, 0);
    int ball = spawnBall();
    entityPool[ball].x = 200;
    entityPool[ball].y = 381;
    // The first four values are drawn as spin, vx, vy and vz in that order. The rest drive the cue
    // burst, which queues two cues here.
    script({12000, 0, 6000, 1500, /*burst*/ 2, 3, 0});
    tossRackItems(0, ball);
    const Entity &e = entityPool[item];
    EXPECT_EQ(e.spin, 6.0f);
    EXPECT_EQ(e.vx, -3.0f);
    EXPECT_EQ(e.vy, 3.0f);
    EXPECT_EQ(e.vz, 6.5f);
    EXPECT_EQ(e.brain, BRAIN_PHYSICS);
    EXPECT_EQ(e.gravity, 1);
    EXPECT_EQ(e.rackId, -1);
    EXPECT_EQ(cueQueue[0].sound, 23);
    EXPECT_EQ(cueQueue[0].wait, 0);
    EXPECT_EQ(cueQueue[1].sound, 20);
    EXPECT_EQ(cueQueue[1].wait, 20);
    // Only two cues were queued; the third slot stays empty.
    EXPECT_EQ(cueQueue[2].sound, -1);
}

// A ball with no item in reach still sets the shake. It queues no cue and adds no score.
TEST_F(Racks, ContactThatFreesNothingStillShakesButQueuesNoSound)
{
    racks[0] = spawnRack(43, 95, 82, texRack[0]);
    int ball = spawnBall();
    entityPool[ball].x = 400;
    entityPool[ball].y = 380;
    shakeFrames = 20;
    tossRackItems(0, ball);
    // Shake is assigned 10 even though 20 was already higher.
    EXPECT_EQ(shakeFrames, 10) << "set, not raised";
    EXPECT_EQ(queuedCues(), 0);
    EXPECT_EQ(scorePending, 0);
}

TEST_F(Racks, BallMeetingARackOnThreeAxesCountsEachItemOnce)
{
    buildScene();
    fake::randomFallback = [](int min, int) { return min; };
    // Inside rack 2's box on every axis at once: x, y and z probes all meet it.
    int ball = spawnBall();
    Entity &b = entityPool[ball];
    b.x = 300;
    b.y = 480;
    b.z = 50;
    b.vx = 1;
    b.vy = 1;
    b.vz = -1;
    b.gravity = 0;
    physicsStep(ball);
    const int freed = itemsLaunched;
    EXPECT_GT(freed, 0);
    EXPECT_EQ(scorePending, 250 * freed);
    // Only the first call frees anything, so only one burst of one cue (GetRandomValue gives 1).
    EXPECT_EQ(queuedCues(), 1);
    int loose = 0;
    // Each freed item must appear exactly once among the loose items.
    for (const Entity &e : entityPool) loose += e.inUse && e.collisionKind == COLLIDE_ITEM && e.rackId == -1;
    EXPECT_EQ(loose, freed);
}

// The ball moves from the first item to the second between calls, so each call frees one item and
// queues its own one-cue burst.
TEST_F(Racks, EachFreeingCallQueuesItsOwnBurst)
{
    racks[0] = spawnRack(43, 95, 82, texRack[0]);
    spawnRackItem(200, 380, 0, 3, 0);
    spawnRackItem(400, 380, 0, 3, 0);
    int ball = spawnBall();
    fake::randomFallback = [](int min, int) { return min; };
    entityPool[ball].x = 200;
    entityPool[ball].y = 380;
    tossRackItems(0, ball);
    entityPool[ball].x = 400;
    tossRackItems(0, ball);
    EXPECT_EQ(queuedCues(), 2);
    EXPECT_EQ(itemsLaunched, 2);
}

TEST_F(Racks, TwoGlassCracksEarnTenThousand)
{
    // A ball with gravity off, moving at -10 in y, meets the glass on each of two steps. Each
    // crack adds 5000 and leaves a decal entity behind the glass.
    int ball = spawnBall();
    Entity &b = entityPool[ball];
    b.x = 500;
    b.y = 325;
    b.z = 100;
    b.vx = 0;
    b.vy = -10;
    b.vz = 0;
    b.gravity = 0;
    // The scripted 90 shows up as the first decal's rotation below.
    script({600, 90, 1});
    physicsStep(ball);
    // vy is set back to -10 so the second step also moves toward the glass.
    b.vy = -10;
    physicsStep(ball);
    EXPECT_EQ(glassCracks, 2);
    EXPECT_EQ(scorePending, 10000);
    int cracks = 0;
    for (const Entity &e : entityPool) {
        if (!e.inUse || !e.behindGlass) continue;
        cracks++;
        EXPECT_EQ(e.sheet.id, texBackDecal.id);
        EXPECT_EQ(e.scale, 4.0f);
        EXPECT_EQ(e.collisionKind, COLLIDE_DECOR);
    }
    EXPECT_EQ(cracks, 2);
    EXPECT_EQ(entityPool[2].rotation, 90.0f);
    EXPECT_EQ(fake::playedSounds().at(0), "sfx/010.wav");
}
