/*
 * Runs each live entity's behaviour for the frame by its brain number, handing the physics, pitch,
 * drink and walker brains to their own rules and keeping here the three that need nothing else:
 * fading out, spinning in place and sliding sideways for a number of frames.
 */
#include "world/behaviours.h"

#include "rules/drinks.h"
#include "rules/pitch.h"
#include "rules/walker.h"
#include "world/entity.h"
#include "world/motion.h"

void runBrain(int self)
{
    switch (entityPool[self].brain) {
    case BRAIN_PHYSICS: physicsStep(self); break;
    case BRAIN_FADE: brainFade(self); break;
    case BRAIN_PITCHER: updatePitcher(self); break;
    case BRAIN_DRINK_PROP: updateDrinkProp(self); break;
    case BRAIN_DRINKING: updateBatterDrinking(self); break;
    case BRAIN_SPIN: brainSpin(self); break;
    case BRAIN_SLIDE: brainSlide(self); break;
    case BRAIN_WALKER: updateWalker(self); break;
    default: break; // 0, the unused 2 and 3, and anything out of range do nothing
    }
}

// Alpha drops 0.03 per call, so an entity at 1.0 is still 0.01 after 33 calls and is freed on the
// 34th.
void brainFade(int self)
{
    Entity &e = entityPool[self];
    e.alpha = e.alpha - 0.03f;
    if (e.alpha <= 0.0f) resetEntity(self);
}

void brainSpin(int self)
{
    Entity &e = entityPool[self];
    e.rotation = e.rotation + e.spin;
}

void brainSlide(int self)
{
    Entity &e = entityPool[self];
    // The slide ends once countdown reaches 0, that is 500 to 1200 frames after spawnEntity or
    // 1000 after resetEntity.
    if (e.countdown <= 0) return;
    e.x = e.x + e.vx;
    e.countdown = e.countdown - 1;
}
