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
extern std::vector<int> randomRequests;      // every (min,max) pair asked, flattened, while recording

void setKey(int key, bool down);
void releaseAllKeys();
bool keyDown(int key);

// Clears calls, keys, scripted values and hooks; frame counter to 0.
void reset();

// Helpers over the recorded calls.
std::vector<Call> callsNamed(const std::string &fn);
std::vector<std::string> playedSounds(); // file paths of the sounds played, in order
std::string pathOfSound(const Sound &sound);
std::string pathOfTexture(unsigned int id);
const char *textureName(unsigned int id);
const char *soundName(const Sound &sound);

// A deterministic generator for fallback random values.
void seedRandom(uint64_t seed);
int seededRandom(int min, int max);

} // namespace fake
