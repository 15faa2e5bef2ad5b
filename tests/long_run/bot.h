// A seeded bot that plays whole matches through the raylib stand-in: Z on
// every screen, a random aim and a swing at a random moment of each pitch.
#pragma once

#include "fake_raylib.h"
#include "shell/match_state.h"
#include "world/entity.h"

struct Bot {
    int swingAtX = 150;  // swing when the pitch reaches this x (0: let it go)
    int aim = 0;         // 0 level, 1 up, 2 down
    int lastBall = -1;
    bool zHeld = false;

    // Decides the keys for the next frame from what the last frame left.
    void chooseKeys()
    {
        fake::releaseAllKeys();
        if (screenMode != SCREEN_PLAY || gameOver) {
            // Tap Z: down one frame, up the next.
            zHeld = !zHeld && fake::seededRandom(0, 3) == 0;
            fake::setKey(KEY_Z, zHeld);
            return;
        }
        if (activeBall != lastBall) {
            lastBall = activeBall;
            swingAtX = fake::seededRandom(0, 9) == 0 ? 0 : fake::seededRandom(90, 320);
            aim = fake::seededRandom(0, 2);
        }
        if (aim == 1) fake::setKey(KEY_UP, true);
        if (aim == 2) fake::setKey(KEY_DOWN, true);
        // Now and then a stray swing at nothing.
        if (fake::seededRandom(0, 400) == 0) fake::setKey(fake::seededRandom(0, 1) ? KEY_X : KEY_Z, true);
        if (activeBall < 0 || activeBall >= ENTITY_POOL_SIZE || swingAtX == 0) return;
        const Entity &ball = entityPool[activeBall];
        if (ball.vx < 0 && ball.x <= static_cast<float>(swingAtX)) {
            const int key = fake::seededRandom(0, 2);
            if (key != 1) fake::setKey(KEY_X, true);
            if (key != 0) fake::setKey(KEY_Z, true);
        }
    }
};
