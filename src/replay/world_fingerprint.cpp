#include "replay/world_fingerprint.h"

#include <initializer_list>

#include "shell/match_state.h"
#include "world/entity.h"

void Fingerprint::add(const void *data, size_t size)
{
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < size; i++) {
        value ^= bytes[i];
        value *= 1099511628211ull;
    }
}

namespace {

void addEntity(Fingerprint &world, int slot, const Entity &e)
{
    world.add(slot);
    for (float f : {e.x, e.y, e.z, e.vx, e.vy, e.vz, e.alpha, e.rotation, e.scale, e.spin}) world.add(f);
    for (int i : {e.collisionKind, e.attached, e.brain, e.drawMode, e.rackId, e.timer, e.countdown, e.cellX,
                  e.cellY, e.phase, e.pitchCall, e.substeps, int(e.behindGlass), int(e.gravity)}) {
        world.add(i);
    }
}

} // namespace

// The view (the drunk sway's camera, the shader's clock) is left out: it comes from the
// maths library's sine and the wall clock, and changes nothing the rules decide.
void addWorld(Fingerprint &world)
{
    for (int slot = 0; slot < ENTITY_POOL_SIZE; slot++) {
        if (entityPool[slot].inUse) addEntity(world, slot, entityPool[slot]);
    }
    for (int i : {int(screenMode), gameOver, pitchesLeft, activeBall, score, scorePending, hits, misses,
                  itemsLaunched, glassCracks, drunkLevel, swingTaken, swingCooldown}) {
        world.add(i);
    }
}

uint64_t worldFingerprint()
{
    Fingerprint world;
    addWorld(world);
    return world.value;
}
