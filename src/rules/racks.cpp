/*
 * Builds the racks as entities, fills each from a per-rack table of item rows, and handles a ball
 * reaching a rack or the back glass. populateRack(k) reads every position from the entity in
 * racks[k], so spawnRack's entity must be stored there first. Items are tied to their rack only by
 * rackId, which tossRackItems matches across the whole entity pool. Hits add to scorePending, not
 * to score directly.
 */
#include "rules/racks.h"

#include <cstdio>

#include "present/cues.h"
#include "present/scene.h"
#include "shell/assets.h"
#include "shell/match_state.h"
#include "world/behaviours.h"
#include "world/entity.h"

// In 4-pixel units, one entry per rack index; spawnRack scales each by 4, so {43, 95, 82} gives x
// 172, y 380 and rackWidth 328.
const RackPlacement rackPlacements[RACK_COUNT] = {
    {43, 95, 82}, {149, 95, 69}, {43, 123, 175}, {43, 160, 64},
    {132, 160, 86}, {43, 188, 89}, {156, 188, 62}, {43, 216, 175},
};

namespace {

// A run of count items starting firstOffset pixels right of the rack's x, step pixels apart, at
// height z, each cell chosen among four starting at baseCell.
struct ItemRow {
    int firstOffset;
    int step;
    int count;
    int z;
    int baseCell;
};

struct RackLayout {
    const ItemRow *rows;
    int rowCount;
};

// Row 1 of every rack is the upper shelf; the rest stand on the floor line.
const ItemRow rack0Rows[] = {{16, 32, 10, 40, 3}, {16, 32, 4, 0, 11}, {136, 16, 12, 0, 7}};
const ItemRow rack1Rows[] = {{16, 32, 8, 40, 3}, {16, 32, 6, 0, 11}, {196, 16, 5, 0, 7}};
// The two long racks, at the back and at the front, share one layout.
const ItemRow longRackRows[] = {{16, 32, 21, 40, 3}, {16, 32, 4, 0, 11}, {136, 16, 8, 0, 7},
                                {272, 32, 6, 0, 15}, {456, 16, 10, 0, 7}, {624, 28, 3, 0, 11}};
const ItemRow rack3Rows[] = {{16, 32, 8, 40, 3}, {16, 32, 4, 0, 11}, {136, 16, 8, 0, 7}};
const ItemRow rack4Rows[] = {{16, 32, 10, 40, 3}, {16, 32, 4, 0, 11}, {136, 16, 7, 0, 7},
                             {260, 32, 3, 0, 15}};
const ItemRow rack5Rows[] = {{16, 32, 11, 40, 3}, {16, 32, 4, 0, 15}, {136, 16, 8, 0, 7},
                             {272, 32, 3, 0, 15}};
const ItemRow rack6Rows[] = {{16, 32, 7, 40, 3}, {16, 32, 4, 0, 11}, {136, 16, 7, 0, 7}};

// The length comes from the array's own type, so rowCount always matches the table it points at.
template <int N> constexpr RackLayout layoutOf(const ItemRow (&rows)[N]) { return {rows, N}; }

// Indexed by rack number; entries 2 and 7 share one table, so those two racks get identical rows.
const RackLayout rackLayouts[RACK_COUNT] = {
    layoutOf(rack0Rows), layoutOf(rack1Rows), layoutOf(longRackRows), layoutOf(rack3Rows),
    layoutOf(rack4Rows), layoutOf(rack5Rows), layoutOf(rack6Rows), layoutOf(longRackRows),
};

bool isRackIndex(int rack) { return rack >= 0 && rack < RACK_COUNT; }

// A whole number of thousandths in lo..hi, drawn as the game draws every fraction.
float randomThousandths(int range, float shift)
{
    // GetRandomValue includes both ends: range 12000 with shift -6 gives -6.000 to 6.000 in steps
    // of 0.001.
    return static_cast<float>(GetRandomValue(0, range)) / 1000.0f + shift;
}

} // namespace

int spawnRack(int column, int row, int width, Texture2D picture)
{
    int id = spawnEntity(0.0f, 0.0f, 0.0f, 0, 0.0f, 0.0f, 0.0f);
    if (id < 0) return -1;
    Entity &r = entityPool[id];
    r.x = static_cast<float>(4 * column);
    r.y = static_cast<float>(4 * row);
    r.z = 0.0f;
    r.rackWidth = 4 * width;
    // The whole picture is the one cell.
    setSprite(r, picture, picture.width, picture.height, 4.0f);
    r.drawMode = 2;
    r.brain = BRAIN_NONE;
    r.collisionKind = COLLIDE_RACK;
    r.rotation = 0.0f;
    r.substeps = 1;
    r.gravity = 0;
    r.tint = WHITE;
    return id;
}

// An item that fails to spawn is skipped without notice, so a full pool leaves a rack partly
// filled. Rack 0 gets 10 + 4 + 12 = 26 items.
void populateRack(int rack, int depthOffset)
{
    if (!isRackIndex(rack)) {
        printf("Rack OOB in populate rack. WTF mang? Rack = %d\n", rack);
        return;
    }
    // The rack itself may be missing only if the pool ran out while building.
    if (!isPoolIndex(racks[rack])) return;
    const Entity &r = entityPool[racks[rack]];
    const int x = static_cast<int>(r.x);
    const int y = static_cast<int>(r.y + static_cast<float>(depthOffset));
    const RackLayout &layout = rackLayouts[rack];
    for (int row = 0; row < layout.rowCount; row++) {
        const ItemRow &items = layout.rows[row];
        for (int k = 0; k < items.count; k++) {
            // Rack 0's third row lands at x+136, x+152, and so on up to x+136+11*16 = x+312.
            spawnRackItem(x + items.firstOffset + k * items.step, y, items.z, items.baseCell, rack);
        }
    }
}

int spawnRackItem(int x, int y, int z, int baseCell, int rack)
{
    if (!isRackIndex(rack)) {
        printf("Rack OOB in spawn bag. WTF mang? Rack = %d\n", rack);
        return -1;
    }
    const int cell = baseCell + GetRandomValue(0, 3);
    int id = spawnEntity(0.0f, 0.0f, 0.0f, cell, 0.0f, 0.0f, 0.0f);
    if (id < 0) return -1;
    Entity &item = entityPool[id];
    item.x = static_cast<float>(x);
    item.y = static_cast<float>(y + 1);
    item.z = static_cast<float>(z);
    setSprite(item, sheet16, 16, 16, 4.0f);
    item.collisionKind = COLLIDE_ITEM;
    item.rackId = rack;
    item.brain = BRAIN_NONE;
    item.substeps = 2;
    item.gravity = 0;
    item.rotation = 0.0f;
    item.tint = WHITE;
    return id;
}

// Crash cues play only when at least one item was knocked loose; the screen shakes on every valid
// call either way.
void tossRackItems(int rack, int ball)
{
    if (!isPoolIndex(ball)) {
        printf("Who OOB in toss stuff. WTF mang? Who = %d\n", ball);
        return;
    }
    if (!isRackIndex(rack)) {
        printf("Rack OOB in toss stuff. WTF mang? Rack = %d\n", rack);
        return;
    }
    shakeFrames = 10;

    const int ballX = static_cast<int>(entityPool[ball].x);
    const int ballY = static_cast<int>(entityPool[ball].y);
    int knocked = 0;
    for (int i = 0; i < ENTITY_POOL_SIZE; i++) {
        Entity &item = entityPool[i];
        if (item.rackId != rack) continue;
        // Only the distance on the floor plane counts, not the shelf height.
        const int dx = static_cast<int>(item.x) - ballX;
        const int dy = static_cast<int>(item.y) - ballY;
        // Strictly inside the radius: dx 40 and dy 50 give 1600 + 2500 = 4100, which is not below
        // 4096, so that item stays.
        if (dx * dx + dy * dy >= 64 * 64) continue;

        // With the tag cleared, later hits on this rack skip the item, so each item is launched
        // and scored once.
        item.rackId = -1;
        item.brain = BRAIN_PHYSICS;
        item.gravity = 1;
        item.spin = randomThousandths(12000, -6.0f);
        item.vx = randomThousandths(6000, -3.0f);
        item.vy = randomThousandths(6000, -3.0f);
        // vz always lands between 5 and 8, while vx and vy land between -3 and 3.
        item.vz = randomThousandths(3000, 5.0f);
        itemsLaunched++;
        scorePending += 250;
        knocked++;
    }

    if (knocked > 0) {
        const int crashes = GetRandomValue(1, 3);
        for (int k = 0; k < crashes; k++) queueCue(20 + GetRandomValue(0, 3), 20 * k);
    }
}

// The points, the counter and the sound follow even when the pool is full and the decal's id is
// -1.
int crackGlass(int ball)
{
    const Entity &b = entityPool[ball];
    int id = spawnEntity(b.x, b.y, b.z, 0, 0.0f, 0.0f, 0.0f);
    const int rotation = GetRandomValue(0, 360);
    if (id >= 0) {
        Entity &crack = entityPool[id];
        setSprite(crack, texBackDecal, 16, 16, 4.0f);
        crack.cellY = 0;
        crack.rotation = static_cast<float>(rotation);
        crack.behindGlass = 1;
        crack.brain = BRAIN_NONE;
        crack.collisionKind = COLLIDE_DECOR;
        crack.gravity = 0;
        crack.tint = WHITE;
    }
    scorePending += 5000;
    glassCracks++;
    PlaySound(soundBank[9 + GetRandomValue(0, 1)]);
    return id;
}
