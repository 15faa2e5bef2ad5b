// The cost of the game's own work in one gameplay frame, with the scene built
// and with every rack item loose, drawing into the raylib stand-in.
#include <benchmark/benchmark.h>

#include <iostream>

#include "fake_raylib.h"
#include "present/scene.h"
#include "rules/pitch.h"
#include "shell/assets.h"
#include "shell/match_flow.h"
#include "shell/match_state.h"
#include "world/behaviours.h"
#include "world/entity.h"
#include "world/motion.h"

namespace {

void setUpMatch(bool itemsLoose)
{
    static bool started = false;
    fake::reset();
    fake::recording = false;
    fake::seedRandom(99);
    fake::randomFallback = fake::seededRandom;
    if (!started) {
        startUp();
        started = true;
    }
    resetMatch();
    buildScene();
    startPlay();
    if (!itemsLoose) return;
    // Knock every item loose as a ball would, and let them fly about.
    for (Entity &e : entityPool) {
        if (!e.inUse || e.rackId < 0) continue;
        e.rackId = -1;
        e.brain = BRAIN_PHYSICS;
        e.gravity = 1;
        e.vx = static_cast<float>(fake::seededRandom(0, 6000)) / 1000.0f - 3.0f;
        e.vy = static_cast<float>(fake::seededRandom(0, 6000)) / 1000.0f - 3.0f;
        e.vz = static_cast<float>(fake::seededRandom(0, 3000)) / 1000.0f + 5.0f;
    }
}

// One frame's worth: the entity update, then the draw list, its sort and every draw call.
void gameplayFrame(benchmark::State &state, bool itemsLoose)
{
    setUpMatch(itemsLoose);
    for (auto _ : state) {
        updateEntities();
        drawScene();
    }
}

void updateOnly(benchmark::State &state, bool itemsLoose)
{
    setUpMatch(itemsLoose);
    for (auto _ : state) updateEntities();
}

void BM_FrameSceneBuilt(benchmark::State &state) { gameplayFrame(state, false); }
void BM_FrameItemsLoose(benchmark::State &state) { gameplayFrame(state, true); }
void BM_UpdateEntitiesSceneBuilt(benchmark::State &state) { updateOnly(state, false); }
void BM_UpdateEntitiesItemsLoose(benchmark::State &state) { updateOnly(state, true); }

} // namespace

BENCHMARK(BM_FrameSceneBuilt);
BENCHMARK(BM_FrameItemsLoose);
BENCHMARK(BM_UpdateEntitiesSceneBuilt);
BENCHMARK(BM_UpdateEntitiesItemsLoose);

int main(int argc, char **argv)
{
    // Counter contacts of flying items print lines; keep the report readable.
    if (!freopen("/dev/null", "w", stdout)) return 1;
    ::benchmark::Initialize(&argc, argv);
    // The report goes to stderr so the silenced stdout does not swallow it.
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    ::benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
