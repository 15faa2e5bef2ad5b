#include "shell/match_flow.h"

#include "raylib.h"
#include "present/scene.h"
#include "rules/drinks.h"
#include "rules/racks.h"
#include "shell/assets.h"
#include "shell/frame_step.h"
#include "shell/input.h"
#include "shell/match_state.h"
#include "world/behaviours.h"
#include "world/entity.h"
#include "replay/match_replay.h"
#include "shell/headless.h"
#include "shell/attract.h"

namespace {

constexpr int SOUND_CONFIRM = 2;

// A character with its drop shadow, which the follower rule keeps under its feet.
int spawnWithShadow(float x, int cell)
{
    int body = spawnFigure(x, 568.0f, 0.0f, cell);
    int shadow = spawnFigure(x, 567.0f, -6.0f, 19);
    if (body >= 0) entityPool[body].attached = shadow;
    return body;
}

void confirm()
{
    waitForPress(confirmHeld);
    waitForRelease(confirmHeld);
    PlaySound(soundBank[SOUND_CONFIRM]);
}

// The title's confirm, step for step; but after long enough with nobody at the controls,
// and best scores to show, it gives way to the attract loop (false).
bool confirmOnTitle()
{
    if (!attractReady()) {
        confirm();
        return true;
    }
    int idle = 0;
    do {
        frameStep();
        idle = playerIdle() ? idle + 1 : 0;
        if (idle >= ATTRACT_AFTER_FRAMES) return false;
    } while (!confirmHeld());
    waitForRelease(confirmHeld);
    PlaySound(soundBank[SOUND_CONFIRM]);
    return true;
}

} // namespace

// A replay that runs out of frames never presses anything again: the waits give up then.
void waitForPress(bool (*held)())
{
    do {
        frameStep();
    } while (!held() && !replayControlsSpent());
}

void waitForRelease(bool (*held)())
{
    do {
        frameStep();
    } while (held() && !replayControlsSpent());
}

void buildScene()
{
    for (int k = 0; k < RACK_COUNT; k++) {
        const RackPlacement &at = rackPlacements[k];
        racks[k] = spawnRack(at.column, at.row, at.width, texRack[k]);
        populateRack(k, 0);
        populateRack(k, -2);
    }

    for (int i = 0; i < 11; i++) {
        int light = spawnEntity(44.0f + 80.0f * static_cast<float>(i), 320.0f, 164.0f, 20, 0.0f, 0.0f, 0.0f);
        if (light < 0) continue;
        Entity &e = entityPool[light];
        e.rotation = static_cast<float>(GetRandomValue(0, 360));
        e.spin = 5.0f;
        e.scale = 4.0f;
        e.brain = BRAIN_SPIN;
        e.alpha = 0.1f;
    }

    for (int d = 0; d < 2; d++) {
        int door = spawnEntity(996.0f, 956.0f, 0.0f, d, 0.0f, 0.0f, 0.0f);
        (d == 0 ? leftDoor : rightDoor) = door;
        if (door < 0) continue;
        Entity &e = entityPool[door];
        e.countdown = 0;
        e.x = 996.0f + 68.0f * static_cast<float>(d);
        setSprite(e, texDoors, 32, 64, 4.0f);
        e.brain = BRAIN_SLIDE;
    }

    // The counter's front end is scenery sorted by depth with everything else, not a rack.
    int counter = spawnRack(313, 182, 0, texCounterFront);
    if (counter >= 0) entityPool[counter].drawMode = 0;
}

void startPlay()
{
    screenMode = SCREEN_PLAY;
    batter = spawnWithShadow(112.0f, 0);
    pitcher = spawnWithShadow(1085.0f, 6);
    if (pitcher >= 0) {
        entityPool[pitcher].brain = BRAIN_PITCHER;
        entityPool[pitcher].phase = 0;
    }
}

void playMatch()
{
    for (;;) {
        if (gameOver == 1) return;
        if (drinkPending == 1) {
            drinkPending = 0;
            if (drunkLevel < MAX_DRUNK_LEVEL) drunkLevel++;
        }
        if (pitchesLeft == 0 && activeBall == -1) gameOver = 1;

        shaderSeconds = shaderSeconds + GetFrameTime();
        shaderStrength = strengthForLevel(drunkLevel);
        // With no window there is no shader to send them to.
        if (!isHeadless()) {
            SetShaderValue(distortShader, secondsLoc, &shaderSeconds, SHADER_UNIFORM_FLOAT);
            SetShaderValue(distortShader, strengthLoc, &shaderStrength, SHADER_UNIFORM_FLOAT);
        }

        frameStep();
        applyDrunkSway();
    }
}

void runGameOver()
{
    screenMode = SCREEN_GAME_OVER;
    camera.rotation = 0.0f;
    camera.zoom = 1.0f;
    waitForPress(confirmHeld);
    PlaySound(soundBank[SOUND_CONFIRM]);
    waitForRelease(confirmHeld);
}

bool playOneMatch()
{
    beginMatchReplay();
    resetMatch();
    buildScene();

    if (!confirmOnTitle()) return false;
    // A short pause with the title still up after the confirm.
    do {
        titleAlpha = titleAlpha - 0.025f;
        frameStep();
    } while (titleAlpha > 0.0f);

    if (instructionsSeen == 0) {
        screenMode = SCREEN_INSTRUCTIONS;
        confirm();
        do {
            instructionsAlpha = instructionsAlpha - 0.04f;
            frameStep();
        } while (instructionsAlpha > 0.0f);
        instructionsSeen = 1;
    }

    startPlay();
    playMatch();
    endMatchReplay();
    return true;
}

void runMatchFlow()
{
    for (;;) {
        if (!playOneMatch()) {
            runAttract();
            continue;
        }
        runGameOver();
    }
}
