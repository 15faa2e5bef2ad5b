/*
 * Holds the drinking rules. takeDrink puts a glass prop beside the batter and switches the batter
 * to the drinking brain. updateDrinkProp and updateBatterDrinking each count their own timer up to
 * DRINK_FRAMES, after which the glass becomes a flung physics body and the batter returns to no
 * brain. strengthForLevel and applyDrunkSway turn drunkLevel into shader strength and camera
 * rotation and zoom.
 */
#include "rules/drinks.h"

#include <cmath>

#include "raylib.h"
#include "present/scene.h"
#include "shell/assets.h"
#include "shell/match_state.h"
#include "world/behaviours.h"
#include "world/entity.h"
#include "world/phase_counters.h"

// Indexed by drunk level, 0 to MAX_DRUNK_LEVEL, so there are eleven names.
const char *const drunkLevelNames[MAX_DRUNK_LEVEL + 1] = {
    "SOBER", "OKAY",   "MELLOW",  "BUZZING", "TOASTY", "WONKY",
    "PISSED", "BLOTTO", "PICKLED", "FUBAR",   "BLARGH",
};

namespace {
// Both timers count to this one value from 0, so when both are updated every step, the glass
// leaves the hand on the frame the pose ends.
constexpr int DRINK_FRAMES = 180;
constexpr int SOUND_GULP = 11;
} // namespace

void takeDrink()
{
    // With no batter on the field there is no hand to put the glass in.
    if (!isPoolIndex(batter) || !entityPool[batter].inUse) return;
    const Entity &b = entityPool[batter];
    // When the pool is full, id is negative and no glass appears, but the batter still drinks
    // below.
    int id = spawnEntity(b.x + 20.0f, b.y + 1.0f, 42.0f, 19, 0.0f, 0.0f, 0.0f);
    if (id >= 0) {
        Entity &prop = entityPool[id];
        setSprite(prop, sheet16, 16, 16, 4.0f);
        prop.cellY = 0;
        prop.rotation = 225.0f;
        prop.collisionKind = COLLIDE_ITEM;
        prop.brain = BRAIN_DRINK_PROP;
        prop.timer = 0;
        prop.tint = WHITE;
    }
    entityPool[batter].brain = BRAIN_DRINKING;
    entityPool[batter].timer = 0;
}

void updateDrinkProp(int self)
{
    Entity &prop = entityPool[self];
    // The gulp plays only on the first update, while the timer is still 0.
    if (prop.timer == 0) PlaySound(soundBank[SOUND_GULP]);
    prop.timer++;
    if (prop.timer != DRINK_FRAMES) return;

    // Empty: fling the glass away across the floor.
    prop.rackId = -1;
    prop.brain = BRAIN_PHYSICS;
    prop.gravity = 1;
    // Four draws in a fixed order, giving spin -6 to 6, vx -2 to 2, vy -3 to 3 and vz 3 to 5.
    // Reordering them changes what every later draw yields.
    prop.spin = static_cast<float>(GetRandomValue(0, 12000)) / 1000.0f - 6.0f;
    prop.vx = static_cast<float>(GetRandomValue(0, 4000)) / 1000.0f - 2.0f;
    prop.vy = static_cast<float>(GetRandomValue(0, 6000)) / 1000.0f - 3.0f;
    prop.vz = static_cast<float>(GetRandomValue(0, 2000)) / 1000.0f + 3.0f;
}

void updateBatterDrinking(int self)
{
    Entity &b = entityPool[self];
    b.timer++;
    if (b.timer == DRINK_FRAMES) b.brain = BRAIN_NONE;
}

float strengthForLevel(int level)
{
    // Computed in double, then narrowed: level 0 gives 0.00035 and level 10 gives 0.00135.
    return static_cast<float>(static_cast<double>(level) * 0.0001 + 0.00035);
}

void applyDrunkSway()
{
    // At drunkLevel 5, level is 0.5, so rotation swings up to 1.0 either way and zoom stays within
    // 1 ± 0.0075. When sober or off the play screen, the camera resets.
    if (drunkLevel != 0 && screenMode == SCREEN_PLAY) {
        const double level = static_cast<double>(drunkLevel) / 10.0;
        const double radiansPerDegree = 3.14159265358979323846 / 180.0;
        camera.rotation = static_cast<float>(std::sin(bobPhase * radiansPerDegree) * (level * 2.0));
        camera.zoom = static_cast<float>(1.0 + std::sin(swayPhase * radiansPerDegree) * (level * 0.015));
    } else {
        camera.rotation = 0.0f;
        camera.zoom = 1.0f;
    }
}
