// A recording stand-in for raylib: the game's own sources link against it in
// the tests. It scripts random values, keys and the close button, and records
// what the game asks of the library so tests can look at it frame by frame.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "raylib.h"

namespace fake {

struct Call {
    std::string fn;      // raylib function name
    std::string text;    // path, text or uniform name
    unsigned int id = 0; // texture / shader / sound id
    float f[12] = {};    // numeric arguments in call order
    Color color = {0, 0, 0, 0};
};

// Thrown from the frame end by a test to leave the never-returning match flow.
struct StopFlow {};

extern std::vector<Call> calls;
extern bool recording;
extern long frames;                          // EndDrawing calls so far
extern bool closeRequested;                  // what WindowShouldClose answers
extern std::deque<int> scriptedRandom;       // consumed first by GetRandomValue
extern std::function<int(int, int)> randomFallback; // used when the script is empty
extern std::function<void(long)> onFrameEnd; // called at the end of every EndDrawing
// Called when the game seeds raylib's generator. Unset, a seed changes nothing: the
// script and the fallback above decide every value.
extern std::function<void(unsigned int)> onRandomSeed;
extern std::vector<int> randomRequests;      // every (min,max) pair asked, flattened, while recording

// The window and the monitor it sits on; SetWindowSize and fullscreen change the window.
extern int renderWidth, renderHeight;
extern int monitorWidth, monitorHeight;
extern bool fullscreen;
// Whether the window has the focus, and is minimised: a test takes the focus away.
extern bool windowFocused;
extern bool windowMinimized;

void setKey(int key, bool down);
// A key that goes down between two frames: IsKeyPressed answers true once.
void pressKey(int key);
// Controllers 0..3: plugged in or not, buttons held, stick positions.
void plugGamepad(int pad, bool present);
void setGamepadButton(int pad, int button, bool down);
void setGamepadAxis(int pad, int axis, float value);
void releaseAllKeys();
bool keyDown(int key);

// Clears calls, keys, controllers, scripted values and hooks; frame counter to 0;
// a 1280 x 960 window on a 1920 x 1080 monitor.
void reset();

// Helpers over the recorded calls.
std::vector<Call> callsNamed(const std::string &fn);
std::vector<std::string> playedSounds(); // file paths of the sounds played, in order
std::string pathOfSound(const Sound &sound);
std::string pathOfTexture(unsigned int id);
const char *textureName(unsigned int id);
const char *soundName(const Sound &sound);

// The callback the game last gave an audio stream (what the sound device would call
// from its own thread for more samples), or null.
extern AudioCallback audioCallback;

// A deterministic generator for fallback random values.
void seedRandom(uint64_t seed);
int seededRandom(int min, int max);

} // namespace fake
