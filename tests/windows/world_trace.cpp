// Plays whole matches with the seeded bot through the raylib stand-in and
// prints, for each match, a fingerprint of every number the world held after
// every frame step. Built for Linux and for Windows from the same sources, the
// two must print the same lines: the same seed gives the same game, bit for bit.
//   world_trace --matches N --seed S
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../long_run/bot.h"
#include "fake_raylib.h"
#include "present/scene.h"
#include "replay/world_fingerprint.h"
#include "shell/assets.h"
#include "shell/match_flow.h"
#include "shell/match_state.h"
#include "world/entity.h"

namespace {

void addFrame(Fingerprint &world, Fingerprint &view)
{
    addWorld(world);
    // The drunk view's sway comes from the maths library's sine: kept apart from
    // the rules, so a library difference would show as its own line.
    for (float f : {camera.rotation, camera.zoom, shaderSeconds, shaderStrength}) view.add(f);
}

} // namespace

int main(int argc, char **argv)
{
    long target = 3;
    unsigned long seed = 412;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--matches") == 0) target = atol(argv[i + 1]);
        if (strcmp(argv[i], "--seed") == 0) seed = strtoul(argv[i + 1], nullptr, 10);
    }
    // The game's own diagnostics go to stdout too: the fingerprints go to stderr.
    FILE *out = stderr;

    fake::reset();
    fake::recording = false;
    fake::seedRandom(seed);
    fake::randomFallback = fake::seededRandom;
    startUp();

    Bot bot;
    Fingerprint world, view;
    long matches = 0, frames = 0, matchFrames = 0;
    ScreenMode lastMode = SCREEN_TITLE;
    fake::onFrameEnd = [&](long) {
        frames++;
        matchFrames++;
        addFrame(world, view);
        if (lastMode == SCREEN_PLAY && screenMode == SCREEN_GAME_OVER) {
            matches++;
            fprintf(out, "match %ld: frames %ld score %d hits %d strikes %d world %016llx view %016llx\n", matches,
                    matchFrames, score, hits, misses, static_cast<unsigned long long>(world.value),
                    static_cast<unsigned long long>(view.value));
            matchFrames = 0;
            if (matches >= target) throw fake::StopFlow{};
        }
        lastMode = screenMode;
        bot.chooseKeys();
    };
    try {
        runMatchFlow();
    } catch (const fake::StopFlow &) {
    }
    fake::onFrameEnd = nullptr;
    fprintf(out, "matches %ld frames %ld\n", matches, frames);
    fflush(out);
    return matches == target ? 0 : 1;
}
