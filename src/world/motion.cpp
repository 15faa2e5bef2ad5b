/*
 * Moves every live entity once per frame. updateEntities settles the pitch first, then walks the
 * pool in slot order, placing each attached follower beside its leader before running the leader's
 * brain. physicsStep, the physics brain, integrates in substeps and one axis at a time, asking
 * probeMove whether the next position meets the room, the counter or a rack, and bouncing on that
 * axis instead of moving. A ball that meets a rack knocks its items loose, and one that hits the
 * back glass low on its left part cracks it.
 */
#include "world/motion.h"

#include <cmath>
#include <cstdio>

#include "rules/pitch.h"
#include "rules/racks.h"
#include "present/scene.h"
#include "shell/match_state.h"
#include "world/behaviours.h"
#include "world/entity.h"

void updateEntities()
{
    // The pitch is resolved only while a ball is active on the play screen, and before anything
    // has moved this frame.
    if (activeBall != -1 && screenMode == SCREEN_PLAY) resolvePitch();

    for (int i = 0; i < ENTITY_POOL_SIZE; i++) {
        Entity &e = entityPool[i];
        if (!e.inUse) continue;
        // The follower takes the leader's place from before the leader moves,
        // so a walking figure's shadow trails it by one frame.
        if (isPoolIndex(e.attached)) {
            Entity &follower = entityPool[e.attached];
            follower.x = e.x;
            follower.y = e.y - 1.0f;
            follower.z = e.z - 6.0f;
        }
        runBrain(i);
    }
}

namespace {

bool isRackContact(int c) { return c >= CONTACT_RACK_FIRST && c <= CONTACT_RACK_LAST; }

// Balls only: a rack met on any axis knocks its nearby items loose.
void rackHook(int self, int c)
{
    if (entityPool[self].collisionKind == COLLIDE_BALL && isRackContact(c)) {
        tossRackItems(c - CONTACT_RACK_FIRST, self);
    }
}

} // namespace

void physicsStep(int self)
{
    Entity &e = entityPool[self];
    for (int step = 0; step < e.substeps; step++) {
        if (self == activeBall &&
            (std::fabs(e.vx) > 0.5f || std::fabs(e.vy) > 0.5f || std::fabs(e.vz) > 0.5f)) {
            spawnTrailPuff(self);
        }

        int c = probeMove(self, e.vx, 0.0f, 0.0f);
        if (c != CONTACT_NONE) {
            // A blocked axis keeps its position for this substep and reverses its speed at 70%: vx
            // 10 becomes -7.
            e.vx = e.vx * -0.7f;
            rackHook(self, c);
        } else {
            e.x = e.x + e.vx;
        }

        c = probeMove(self, 0.0f, e.vy, 0.0f);
        if (c != CONTACT_NONE) {
            e.vy = e.vy * -0.7f;
            if (e.collisionKind == COLLIDE_BALL) {
                if (isRackContact(c)) {
                    tossRackItems(c - CONTACT_RACK_FIRST, self);
                } else if (c == CONTACT_BACK_GLASS && e.x < 880.0f && e.z < 160.0f) {
                    crackGlass(self);
                    shakeFrames = 20;
                }
            }
        } else {
            e.y = e.y + e.vy;
        }

        c = probeMove(self, 0.0f, 0.0f, e.vz);
        if (c != CONTACT_NONE) {
            e.vz = e.vz * -0.7f;
            rackHook(self, c);
        } else {
            e.z = e.z + e.vz;
        }

        e.rotation = e.rotation + e.spin;

        // Landing clamps z to 0, keeps 60% of the ground speed and turns the fall around at half:
        // vz -4 becomes 2. The active ball's pitchCall becomes -1 on its first landing only while
        // still undecided.
        if (e.z < 0.0f) {
            if (self == activeBall && e.pitchCall == 0) e.pitchCall = -1;
            e.z = 0.0f;
            e.vx = e.vx * 0.6f;
            e.vy = e.vy * 0.6f;
            e.vz = e.vz * -0.5f;
        }

        // Gravity is applied after the floor check, so each substep adds 0.1 of downward speed.
        if (e.gravity) e.vz = e.vz - 0.1f;

        // Spin stops once all three speeds fall under 0.5, the same threshold below which the
        // active ball leaves no trail.
        if (std::fabs(e.vx) < 0.5f && std::fabs(e.vy) < 0.5f && std::fabs(e.vz) < 0.5f) e.spin = 0.0f;
    }
}

// Tests the candidate position, not a path to it, and the first match wins: room bounds, then the
// three counter boxes, then the racks in index order, so a point past a wall reports the wall even
// inside a rack.
int probeMove(int who, float dx, float dy, float dz)
{
    const Entity &e = entityPool[who];
    const float nx = e.x + dx;
    const float ny = e.y + dy;
    const float nz = e.z + dz;

    if (nx >= 1276.0f) return CONTACT_RIGHT_WALL;
    if (nx <= 4.0f) return CONTACT_LEFT_WALL;
    if (ny <= 320.0f) return CONTACT_BACK_GLASS;
    if (ny >= 956.0f) return CONTACT_FRONT_EDGE;
    if (nz >= 260.0f) return CONTACT_CEILING;

    if (nx >= 881.0f && nx <= 1120.0f && ny >= 320.0f && ny <= 336.0f && nz <= 60.0f) {
        printf("* COUNTER CONTACT #1 *\n");
        return CONTACT_COUNTER_BACK;
    }
    if (nx >= 1124.0f && nx <= 1172.0f && ny >= 320.0f && ny <= 724.0f && nz <= 60.0f) {
        printf("* COUNTER CONTACT #2 *\n");
        return CONTACT_COUNTER_SIDE;
    }
    if (nx >= 1173.0f && nx <= 1275.0f && ny >= 716.0f && ny <= 724.0f && nz <= 60.0f) {
        printf("* COUNTER CONTACT #3 *\n");
        return CONTACT_COUNTER_FRONT;
    }

    for (int i = 0; i < RACK_COUNT; i++) {
        // Before the scene is built the rack handles are -1: nothing to meet.
        if (!isPoolIndex(racks[i])) continue;
        const Entity &r = entityPool[racks[i]];
        const float right = r.x + static_cast<float>(r.rackWidth);
        const float front = r.y;
        const float back = r.y - 24.0f;
        // A rack's box runs rackWidth to the right of its x and 24 units behind its y, up to
        // height 96; with rackWidth -1, as spawned, no point can fall inside.
        if (nx >= r.x && nx <= right && ny >= back && ny <= front && nz <= 96.0f) {
            return CONTACT_RACK_FIRST + i;
        }
    }
    return CONTACT_NONE;
}
