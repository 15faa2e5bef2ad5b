#include "rules/pitch.h"

#include <cmath>

#include "raylib.h"
#include "rules/drinks.h"
#include "present/scene.h"
#include "shell/assets.h"
#include "shell/input.h"
#include "shell/match_state.h"
#include "world/behaviours.h"
#include "world/entity.h"

namespace {

constexpr int PITCHER_IDLE_FRAMES = 100;
constexpr int PITCHER_WINDUP_FRAMES = 80;
constexpr int PITCHER_HOLD_FRAMES = 120;
constexpr int STRIKE_DELAY_FRAMES = 300;
constexpr int SWING_FRAMES = 120;

// Pitcher poses on the 32-pixel sheet.
constexpr int CELL_PITCHER_IDLE = 6;
constexpr int CELL_PITCHER_WINDUP = 7;
constexpr int CELL_PITCHER_THROW = 8;
constexpr int CELL_BATTER_DRINKING = 9;

} // namespace

void updatePitcher(int self)
{
    Entity &p = entityPool[self];
    switch (p.phase) {
    case 0:
        p.cellX = CELL_PITCHER_IDLE;
        // The idle count stands still while a ball is in play, and off the field.
        if (activeBall == -1 && screenMode == SCREEN_PLAY) {
            p.timer++;
            if (p.timer > PITCHER_IDLE_FRAMES) {
                p.phase = 1;
                p.timer = 0;
            }
        }
        break;
    case 1:
        p.cellX = CELL_PITCHER_WINDUP;
        p.timer++;
        if (p.timer > PITCHER_WINDUP_FRAMES) {
            p.phase = 2;
            p.timer = 0;
        }
        break;
    case 2:
        p.cellX = CELL_PITCHER_THROW;
        if (p.timer == 0) {
            activeBall = pitchBall();
            pitchesLeft--;
        }
        p.timer++;
        if (p.timer > PITCHER_HOLD_FRAMES) {
            p.phase = 0;
            p.timer = 0;
        }
        break;
    default: break;
    }
}

int pitchBall()
{
    int ball = spawnBall();
    if (ball < 0) return -1;
    Entity &b = entityPool[ball];
    b.x = 1040.0f;
    // One draw sets both speeds: a slower pitch is always thrown higher.
    const float t = static_cast<float>(GetRandomValue(0, 2000)) / 1000.0f;
    const float scaled = t * 5.25f;
    b.vx = scaled - 18.0f;
    b.vy = 0.0f;
    b.vz = t + 2.5f;
    return ball;
}

int spawnBall()
{
    int ball = spawnEntity(0.0f, 568.0f, 40.0f, 1, 0.0f, 0.0f, 0.0f);
    if (ball < 0) return -1;
    Entity &b = entityPool[ball];
    setSprite(b, sheet16, 16, 16, 2.0f);
    b.cellX = 1;
    b.cellY = 0;
    b.collisionKind = COLLIDE_BALL;
    b.brain = BRAIN_PHYSICS;
    b.substeps = 1;
    b.gravity = 1;
    b.tint = WHITE;
    b.rotation = 0.0f;
    b.z = 40.0f;
    return ball;
}

void resolvePitch()
{
    if (activeBall == -1 || screenMode != SCREEN_PLAY) return;
    // A stale handle can only come from a broken pool; drop the pitch rather than read it.
    if (!isPoolIndex(activeBall)) {
        activeBall = -1;
        swingTaken = 0;
        return;
    }
    Entity &b = entityPool[activeBall];
    if (b.pitchCall == 0) b.pitchCall = inStrikeZone(activeBall);

    if (std::fabs(b.vx) < 0.1f && std::fabs(b.vy) < 0.1f && std::fabs(b.vz) < 0.1f) {
        if (b.pitchCall == -1) {
            bannerKind = 0;
            bannerAlpha = 2.0f;
            pitchesLeft++;
        } else if (b.pitchCall == 1) {
            bannerKind = 1;
            bannerAlpha = 2.0f;
            if (isPoolIndex(pitcher)) entityPool[pitcher].timer = -STRIKE_DELAY_FRAMES;
            takeDrink();
            misses++;
            drinkPending = 1;
        }
        activeBall = -1;
        swingTaken = 0;
    }
}

int inStrikeZone(int ball)
{
    const Entity &b = entityPool[ball];
    return (b.x >= 100.0f && b.x <= 180.0f && b.z >= 5.0f && b.z <= 80.0f) ? 1 : 0;
}

namespace {

void setBatterCell(int cell)
{
    if (isPoolIndex(batter)) entityPool[batter].cellX = cell;
}

// The swing pose shows the aim of the last swing; drinking shows over everything.
void showPose(bool swinging)
{
    if (swinging) {
        setBatterCell(aimInput == 1 ? 4 : aimInput == 2 ? 5 : 3);
    } else {
        int cell = 0;
        if (aimUpHeld()) cell = 1;
        if (aimDownHeld()) cell = 2;
        setBatterCell(cell);
    }
    if (isPoolIndex(batter) && entityPool[batter].brain == BRAIN_DRINKING) setBatterCell(CELL_BATTER_DRINKING);
}

void swing(bool heavy)
{
    swingTaken = 1;
    swingCooldown = SWING_FRAMES;
    if (batContact(heavy, aimUpHeld(), aimDownHeld(), activeBall) == 1) shakeFrames = 20;
    if (aimUpHeld()) aimInput = 1;
    if (aimDownHeld()) aimInput = 2;
}

} // namespace

void handleSwingInput()
{
    if (activeBall == -1 || swingTaken == 1) {
        if (swingCooldown > 0) swingCooldown--;
        showPose(swingCooldown != 0);
        return;
    }
    if (swingCooldown > 0) swingCooldown--;
    if (swingCooldown != 0) {
        showPose(true);
        return;
    }
    // Both swings are read as held and tested one after the other: heavy and light
    // together make a heavy and then a light contact on the same frame.
    if (heavySwingHeld()) swing(true);
    if (lightSwingHeld()) swing(false);
    showPose(swingCooldown != 0);
}

int batContact(bool heavy, bool up, bool down, int ball)
{
    if (!isPoolIndex(ball)) return 0;
    Entity &b = entityPool[ball];
    if (b.x < 100.0f || b.x > 180.0f) return 0;

    const float offset = down ? -15.0f : up ? 15.0f : 0.0f;
    const float low = offset + 20.0f;
    const float high = offset + 65.0f;
    if (b.z < low || b.z > high) return 0;

    // A late swing (ball further left) sends it toward the front, an early one at the glass.
    const float across = (b.x - 100.0f) / 80.0f;
    const float spread = across * 20.0f - 10.0f;
    b.vy = -spread;

    const float height = (b.z - low) / (high - low);
    const float lift = height * 10.0f - 5.0f;
    b.vz = lift + 5.5f;

    b.vx = b.vx * (heavy ? -1.75f : -1.1f);

    if (isPoolIndex(activeBall)) entityPool[activeBall].pitchCall = 2;
    PlaySound(soundBank[4 + GetRandomValue(0, 3)]);
    hits++;
    return 1;
}

int spawnTrailPuff(int ball)
{
    const Entity &b = entityPool[ball];
    int puff = spawnEntity(b.x, b.y - 0.5f, b.z, 2, 0.0f, 0.0f, 0.0f);
    if (puff < 0) return -1;
    Entity &p = entityPool[puff];
    setSprite(p, sheet16, 16, 16, 2.0f);
    p.cellY = 0;
    p.collisionKind = COLLIDE_DECOR;
    p.brain = BRAIN_FADE;
    p.gravity = 0;
    p.rotation = 0.0f;
    p.tint = WHITE;
    return puff;
}
