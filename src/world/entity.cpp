/*
 * Owns the fixed entity table and the ways into and out of a slot. spawnEntity claims the lowest
 * free slot and sets its spawn fields, spawnFigure dresses such a slot as a 32-pixel figure, and
 * resetEntity wipes a slot back to free. The search starts at 1, so slot 0 is never handed out by
 * a spawn.
 */
#include "world/entity.h"

#include "shell/assets.h"

Entity entityPool[ENTITY_POOL_SIZE];

int spawnEntity(float x, float y, float z, int cellX, float vx, float vy, float vz)
{
    int slot = -1;
    for (int i = 1; i < ENTITY_POOL_SIZE; i++) {
        if (!entityPool[i].inUse) {
            slot = i;
            break;
        }
    }
    // A full pool hands out nothing: every caller tests for -1, and no live entity is touched.
    if (slot < 0) return -1;

    Entity &e = entityPool[slot];
    e.inUse = 1;
    e.alpha = 1.0f;
    e.rotation = 0.0f;
    e.scale = 1.0f;
    e.brain = 0;
    e.drawMode = 0;
    e.timer = 0;
    // GetRandomValue includes both ends, so the countdown lies in 500..1200.
    e.countdown = GetRandomValue(500, 1200);
    e.rackWidth = -1;
    e.sheet = sheet16;
    e.x = x;
    e.y = y;
    e.z = z;
    e.vx = vx;
    e.vy = vy;
    e.vz = vz;
    e.cellX = cellX;
    e.cellY = 0;
    return slot;
}

int spawnFigure(float x, float y, float z, int cell)
{
    int id = spawnEntity(x, y, z, cell, 0.0f, 0.0f, 0.0f);
    if (id >= 0) setSprite(entityPool[id], sheet32, 32, 32, 4.0f);
    return id;
}

void resetEntity(int index)
{
    Entity &e = entityPool[index];
    // Entity{} zeroes inUse along with everything else, so the slot is free again; only its cell
    // position survives the wipe.
    int keepCellX = e.cellX;
    int keepCellY = e.cellY;
    e = Entity{};
    e.sheet = sheet16;
    e.tint = Color{255, 255, 255, 255};
    e.alpha = 1.0f;
    e.scale = 1.0f;
    e.attached = -1;
    e.cellW = 16;
    e.cellH = 16;
    e.rackId = -1;
    e.countdown = 1000;
    e.rackWidth = -1;
    e.substeps = 1;
    e.cellX = keepCellX;
    e.cellY = keepCellY;
}
