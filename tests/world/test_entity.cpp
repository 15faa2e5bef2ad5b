/*
 * Checks how spawnEntity picks a slot and fills it, what resetEntity leaves behind, and that a
 * full pool refuses a spawn without touching any live entity.
 */
#include "game_fixture.h"

#include "world/behaviours.h"

using EntityPool = GameTest;

TEST_F(EntityPool, SpawnsFromSlotOneUpAndReusesTheLowestFreeSlot)
{
    EXPECT_EQ(spawnEntity(1, 2, 3, 4, 0, 0, 0), 1);
    EXPECT_EQ(spawnEntity(1, 2, 3, 4, 0, 0, 0), 2);
    for (int i = 3; i <= 6; i++) EXPECT_EQ(spawnEntity(0, 0, 0, 0, 0, 0, 0), i);
    EXPECT_FALSE(entityPool[0].inUse);
    // Freeing slot 5 makes it the lowest free slot, so the next spawn takes it and the one after
    // goes on to 7.
    resetEntity(5);
    EXPECT_EQ(spawnEntity(0, 0, 0, 0, 0, 0, 0), 5);
    EXPECT_EQ(spawnEntity(0, 0, 0, 0, 0, 0, 0), 7);
}

TEST_F(EntityPool, FreshEntityIgnoresWhatTheSlotHeldBefore)
{
    int id = spawnEntity(10, 20, 30, 7, 1, 2, 3);
    Entity &e = entityPool[id];
    e.tint = Color{1, 2, 3, 4};
    e.alpha = 0.2f;
    e.scale = 9;
    e.cellW = 32;
    e.attached = 44;
    e.rackId = 3;
    e.substeps = 5;
    e.gravity = 1;
    e.brain = BRAIN_WALKER;
    e.behindGlass = 1;
    e.spin = 3;
    // A reset leaves the countdown at 1000 and keeps the cell, so the next spawn must overwrite
    // every field set above.
    resetEntity(id);
    EXPECT_EQ(e.countdown, 1000);
    EXPECT_EQ(e.cellX, 7) << "the cell survives a reset";

    fake::randomRequests.clear();
    // The spawn draws its countdown with one random request for 500..1200, which is logged in
    // randomRequests; the scripted 777 is what that draw returns.
    script({777});
    ASSERT_EQ(spawnEntity(5, 6, 7, 2, 0.5f, 0, -1), id);
    EXPECT_EQ(e.tint.r, 255);
    EXPECT_EQ(e.tint.a, 255);
    EXPECT_EQ(e.alpha, 1.0f);
    EXPECT_EQ(e.rotation, 0.0f);
    EXPECT_EQ(e.scale, 1.0f);
    EXPECT_EQ(e.cellW, 16);
    EXPECT_EQ(e.cellH, 16);
    EXPECT_EQ(e.attached, -1);
    EXPECT_EQ(e.rackId, -1);
    EXPECT_EQ(e.substeps, 1);
    EXPECT_EQ(e.gravity, 0);
    EXPECT_EQ(e.behindGlass, 0);
    EXPECT_EQ(e.spin, 0.0f);
    EXPECT_EQ(e.brain, BRAIN_NONE);
    EXPECT_EQ(e.rackWidth, -1);
    EXPECT_EQ(e.countdown, 777);
    EXPECT_EQ(e.cellX, 2);
    EXPECT_EQ(e.cellY, 0);
    EXPECT_EQ(e.x, 5.0f);
    EXPECT_EQ(e.vz, -1.0f);
    EXPECT_EQ(e.sheet.id, sheet16.id);
    EXPECT_EQ(fake::randomRequests, (std::vector<int>{500, 1200}));
}

TEST_F(EntityPool, FullPoolHandsOutNothingAndChangesNoLiveEntity)
{
    for (int i = 1; i < ENTITY_POOL_SIZE; i++) {
        ASSERT_EQ(spawnEntity(static_cast<float>(i), 0, 0, i % 20, 0, 0, 0), i);
    }
    Entity before[ENTITY_POOL_SIZE];
    memcpy(before, entityPool, sizeof before);
    // Slots 1 to ENTITY_POOL_SIZE - 1 are all taken, so the spawn returns -1 and memcmp finds
    // every byte of the pool unchanged.
    EXPECT_EQ(spawnEntity(1, 1, 1, 1, 1, 1, 1), -1);
    EXPECT_EQ(memcmp(before, entityPool, sizeof before), 0);
    EXPECT_FALSE(entityPool[0].inUse) << "slot 0 is never handed out";
}
