/*
 * Defines the match-wide globals with their start-up values, and resetMatch, which puts them back
 * for a new match. An entity handle of -1 means no entity.
 */
#include "shell/match_state.h"

#include "present/cues.h"
#include "present/scene.h"
#include "present/screens.h"
#include "world/entity.h"
#include "world/phase_counters.h"

ScreenMode screenMode = SCREEN_TITLE;
int gameOver = 0;
int instructionsSeen = 0;
float titleAlpha = 1.0f;
float instructionsAlpha = 1.0f;

int pitchesLeft = PITCHES_PER_MATCH;
int activeBall = -1;
int bannerKind = -1;
float bannerAlpha = 1.0f;
int swingTaken = 0;
int swingCooldown = 0;
int aimInput = 0;

int batter = -1;
int pitcher = -1;
int leftDoor = -1;
int rightDoor = -1;
int racks[RACK_COUNT] = {-1, -1, -1, -1, -1, -1, -1, -1};
int walker = -1;

int score = 0;
int scorePending = 0;
int hits = 0;
int misses = 0;
int itemsLaunched = 0;
int glassCracks = 0;

int drunkLevel = 0;
int drinkPending = 0;
float shaderSeconds = 0.0f;
float shaderStrength = 0.0f;

void resetMatch()
{
    hits = 0;
    misses = 0;
    glassCracks = 0;
    itemsLaunched = 0;
    score = 0;
    scorePending = 0;

    batter = -1;
    walker = -1;
    activeBall = -1;
    bannerKind = -1;
    pitchesLeft = PITCHES_PER_MATCH;

    drinkPending = 0;
    drunkLevel = 0;
    swingCooldown = 0;
    swingTaken = 0;

    // Cues still waiting from the last match are dropped unheard.
    clearCues();

    titleAlpha = 1.0f;
    instructionsAlpha = 1.0f;
    bannerAlpha = 1.0f;
    resetPhaseCounters();

    // Target and offset both sit at 640, 480, the middle of the 1280 x 960 picture, so with no
    // rotation and zoom 1 the camera shows the picture unmoved.
    camera.target = Vector2{640.0f, 480.0f};
    camera.offset = Vector2{640.0f, 480.0f};
    camera.rotation = 0.0f;
    camera.zoom = 1.0f;

    // Every pool slot is reset; the scene and the players are spawned afresh afterwards by
    // buildScene and startPlay.
    for (int i = 0; i < ENTITY_POOL_SIZE; i++) resetEntity(i);

    gameOver = 0;
    backdropScrollX = 0;
    backdropScrollY = 0;
    backdropToggle = 0;
    // The title comes back last, once the pool and camera are fresh.
    screenMode = SCREEN_TITLE;
}
