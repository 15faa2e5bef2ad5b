// Common ground for the unit tests: a fresh stand-in and a fresh match for
// every test, and small helpers to place entities and step frames.
#pragma once

#include <gtest/gtest.h>

#include "fake_raylib.h"
#include "present/cues.h"
#include "present/overlay.h"
#include "present/scene.h"
#include "present/screens.h"
#include "shell/assets.h"
#include "shell/input.h"
#include "shell/match_state.h"
#include "world/entity.h"

// Loads the catalogue through the stand-in once per test process, so sheets
// and sounds have real ids and sizes read from the data files.
inline void loadCatalogueOnce()
{
    static bool loaded = false;
    if (loaded) return;
    const bool wasRecording = fake::recording;
    startUp();
    fake::recording = wasRecording;
    loaded = true;
}

// The game's own generator in the stand-in: reseeded whenever the game seeds raylib's,
// and kept apart from the bot's, which plays only in the live match.
struct GameRandom {
    uint64_t state = 1;
    void seed(unsigned int s) { state = 0x9E3779B97F4A7C15ull ^ s; }
    int next(int min, int max)
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        if (max < min) return min;
        return min + static_cast<int>(state % static_cast<uint64_t>(max - min + 1));
    }
};

class GameTest : public ::testing::Test {
protected:
    GameRandom gameRandom;
    long randomDraws = 0;

    // Whole matches as the game plays them: its draws come from its own seeded generator.
    void useGameRandom()
    {
        fake::onRandomSeed = [this](unsigned int s) { gameRandom.seed(s); };
        fake::randomFallback = [this](int min, int max) {
            randomDraws++;
            return gameRandom.next(min, max);
        };
    }
    // Every match draws the same numbers whatever seed the clock gives it, so two live
    // matches with the same player are the same match.
    void useSameRandomEveryMatch()
    {
        useGameRandom();
        fake::onRandomSeed = [this](unsigned int) { gameRandom = GameRandom{}; };
    }

    void SetUp() override
    {
        loadCatalogueOnce();
        fake::reset();
        resetMatch();
        shakeFrames = 0;
        aimInput = 0;
        instructionsSeen = 0;
        setHeldControls(0);
        // What a test before may have left over the picture: a game-over note, the pause,
        // the settings panel, the volume, reduced motion.
        setGameOverNote("");
        setOverlayFlash("");
        setOverlayPaused(false);
        setOverlayPanel(nullptr, nullptr, 0, 0);
        setReducedMotion(false);
        for (int &r : racks) r = -1;
        pitcher = -1;
        leftDoor = -1;
        rightDoor = -1;
    }
    void TearDown() override { fake::reset(); }

    // A bare entity at a place, for motion and drawing tests.
    static int place(float x, float y, float z, float vx = 0, float vy = 0, float vz = 0)
    {
        int id = spawnEntity(x, y, z, 0, vx, vy, vz);
        EXPECT_GE(id, 1);
        return id;
    }

    static void script(std::initializer_list<int> values)
    {
        for (int v : values) fake::scriptedRandom.push_back(v);
    }
};
