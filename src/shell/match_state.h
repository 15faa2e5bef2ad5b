// The match-wide state every subsystem shares: which screen is up, the pitch
// count, score and tallies, the drink level and the handles of special entities.
#pragma once

enum ScreenMode {
    SCREEN_TITLE = 0,
    SCREEN_INSTRUCTIONS = 1,
    SCREEN_PLAY = 2,
    SCREEN_GAME_OVER = 3,
};

constexpr int RACK_COUNT = 8;
constexpr int PITCHES_PER_MATCH = 20;

// Flow
extern ScreenMode screenMode;
extern int gameOver;
extern int instructionsSeen;
extern float titleAlpha;
extern float instructionsAlpha;

// Pitches, swing and banner
extern int pitchesLeft;
extern int activeBall;
extern int bannerKind;
extern float bannerAlpha;
extern int swingTaken;
extern int swingCooldown;
extern int aimInput;

// Entity handles
extern int batter;
extern int pitcher;
extern int leftDoor;
extern int rightDoor;
extern int racks[RACK_COUNT];
extern int walker;

// Score and tallies
extern int score;
extern int scorePending;
extern int hits;
extern int misses;
extern int itemsLaunched;
extern int glassCracks;

// Drinks and distortion
extern int drunkLevel;
extern int drinkPending;
extern float shaderSeconds;
extern float shaderStrength;

// Puts the state, the cue queue, the camera and the whole pool back to a fresh match.
void resetMatch();
