// The entity pool: every actor and prop in the bar lives in one fixed table
// and is named everywhere by its slot index (-1 meaning none).
#pragma once

#include "raylib.h"

constexpr int ENTITY_POOL_SIZE = 768;

struct Entity {
    Texture2D sheet;
    float x, y, z;
    float vx, vy, vz;
    Color tint;
    float alpha;
    float rotation;
    float scale;
    float spin;
    int collisionKind;
    int attached;
    int cellW;
    int cellH;
    int brain;
    int drawMode;
    int rackId;
    int timer;
    int countdown;
    int cellX;
    int cellY;
    int rackWidth;
    int phase;
    int pitchCall;
    int substeps;
    unsigned char behindGlass;
    unsigned char gravity;
    unsigned char inUse;
};

// What the collision rules look at: only balls knock items loose or crack glass.
enum CollisionKind {
    COLLIDE_NONE = 0,
    COLLIDE_RACK = 1,
    COLLIDE_BALL = 2,
    COLLIDE_ITEM = 3,
    COLLIDE_DECOR = 4,
};

extern Entity entityPool[ENTITY_POOL_SIZE];

// Takes the lowest free slot from 1 up and returns it, or -1 when slots 1..767 are all live.
int spawnEntity(float x, float y, float z, int cellX, float vx, float vy, float vz);
void resetEntity(int index);

// Gives an entity its picture: the sheet, the size of one cell in texels and the draw scale.
inline void setSprite(Entity &e, Texture2D sheet, int cellW, int cellH, float scale)
{
    e.sheet = sheet;
    e.cellW = cellW;
    e.cellH = cellH;
    e.scale = scale;
}

// A character or its shadow: a cell of the 32-pixel sheet drawn at scale 4. -1 when the pool is full.
int spawnFigure(float x, float y, float z, int cell);

// True for a handle that names a slot of the pool (it may still be free).
inline bool isPoolIndex(int index) { return index >= 0 && index < ENTITY_POOL_SIZE; }
