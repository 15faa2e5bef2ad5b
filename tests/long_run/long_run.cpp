// Plays many whole matches without a window and checks, after every frame
// step, that the world stays sound: handles, pool, score, pitches, numbers, cues.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "bot.h"
#include "fake_raylib.h"
#include "present/cues.h"
#include "shell/assets.h"
#include "shell/match_flow.h"
#include "shell/match_state.h"
#include "world/behaviours.h"
#include "world/entity.h"

namespace {

// Running totals for the final report. frames counts every step across all matches, and mostLive
// is the peak live-entity count. The other tallies are the match's own counters, summed at each
// play-to-game-over change.
struct Stats {
    long matches = 0;
    long frames = 0;
    int mostLive = 0;
    long hits = 0;
    long strikes = 0;
    long items = 0;
    long cracks = 0;
    long walkers = 0;
};

// The game's own diagnostics (counter contacts) go to stdout; the report gets a stream of its own.
FILE *report = stderr;

// Prints the broken check with its 1-based match number and the frame count, writes a failing
// summary line, then exits with status 1, so the run ends at the first broken invariant.
[[noreturn]] void fail(const Stats &s, const char *what, int value)
{
    fprintf(report, "invariant broken at match %ld, frame %ld: %s (%d)\n", s.matches + 1, s.frames, what, value);
    fprintf(report, "0 passed, 1 failed\n");
    fflush(report);
    exit(1);
}

// A handle is live only when it indexes the pool and its slot is in use. isPoolIndex runs first,
// so out-of-range handles never touch entityPool.
bool live(int handle) { return isPoolIndex(handle) && entityPool[handle].inUse; }

// Each handle the play screen holds must reach a live slot of the matching kind: collision kind
// for the ball and racks, sheet for the batter, brain for pitcher, walker and doors. activeBall
// and walker may also be -1 for none.
void checkHandles(const Stats &s)
{
    if (activeBall != -1 && !(live(activeBall) && entityPool[activeBall].collisionKind == COLLIDE_BALL))
        fail(s, "activeBall", activeBall);
    if (!(live(batter) && entityPool[batter].sheet.id == sheet32.id)) fail(s, "batter", batter);
    if (!(live(pitcher) && entityPool[pitcher].brain == BRAIN_PITCHER)) fail(s, "pitcher", pitcher);
    if (walker != -1 && !(live(walker) && entityPool[walker].brain == BRAIN_WALKER)) fail(s, "walker", walker);
    for (int door : {leftDoor, rightDoor}) {
        if (!(live(door) && entityPool[door].brain == BRAIN_SLIDE)) fail(s, "door", door);
    }
    for (int r : racks) {
        if (!(live(r) && entityPool[r].collisionKind == COLLIDE_RACK)) fail(s, "rack", r);
    }
}

void checkWorld(Stats &s, int &lastScore)
{
    int liveCount = 0;
    for (const Entity &e : entityPool) {
        if (!e.inUse) continue;
        liveCount++;
        const float values[] = {e.x, e.y, e.z, e.vx, e.vy, e.vz};
        for (float v : values) {
            if (!std::isfinite(v)) fail(s, "entity number not finite", static_cast<int>(&e - entityPool));
        }
    }
    // Fails once live slots reach one below the pool size, keeping a one-slot margin before the
    // pool is truly full.
    if (liveCount >= ENTITY_POOL_SIZE - 1) fail(s, "pool ran out", liveCount);
    if (liveCount > s.mostLive) s.mostLive = liveCount;

    if (score < 0 || score > 99999999) fail(s, "score out of range", score);
    // The title screen is where a new match begins, so the score may only fall back there.
    // Anywhere else a lower score than the last frame's fails.
    if (screenMode == SCREEN_TITLE) lastScore = 0;
    if (score < lastScore) fail(s, "score fell", score);
    lastScore = score;
    if (pitchesLeft < 0 || pitchesLeft > 20) fail(s, "pitchesLeft", pitchesLeft);
    // A cue whose sound is -1 is a free slot. Any other cue must index the sound bank and name an
    // entry with frames loaded.
    for (const SoundCue &cue : cueQueue) {
        if (cue.sound == -1) continue;
        if (cue.sound < 0 || cue.sound >= SOUND_BANK_SIZE || soundBank[cue.sound].frameCount == 0)
            fail(s, "cue names no loaded sound", cue.sound);
    }
    // Handles are checked only while a match is being played, not on the title, instruction or
    // game-over screens.
    if (screenMode == SCREEN_PLAY && !gameOver) checkHandles(s);
}

} // namespace

int main(int argc, char **argv)
{
    long target = 1000;
    unsigned long seed = 412;
    // Flags are read in pairs, flag then value. Unknown flags are skipped, and a flag left without
    // a value at the end is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--matches") == 0) target = atol(argv[i + 1]);
        if (strcmp(argv[i], "--seed") == 0) seed = strtoul(argv[i + 1], nullptr, 10);
    }

    // The report writes to a duplicate of the original stdout. stdout itself is then sent to
    // /dev/null to silence the game's prints. If that fails, the report falls back to stderr.
    report = fdopen(dup(fileno(stdout)), "w");
    if (!freopen("/dev/null", "w", stdout)) report = stderr;

    fake::reset();
    fake::recording = false;
    fake::seedRandom(seed);
    // Random draws the game makes go through the seeded generator, so the same seed replays the
    // same run.
    fake::randomFallback = fake::seededRandom;
    startUp();

    Stats stats;
    Bot bot;
    int lastScore = 0;
    ScreenMode lastMode = SCREEN_TITLE;
    // Runs after every frame step, in order: check the world, count a finished match, count
    // walkers, then pick the bot's keys for the next frame.
    fake::onFrameEnd = [&](long) {
        stats.frames++;
        checkWorld(stats, lastScore);
        if (lastMode == SCREEN_PLAY && screenMode == SCREEN_GAME_OVER) {
            stats.hits += hits;
            stats.strikes += misses;
            stats.items += itemsLaunched;
            stats.cracks += glassCracks;
            // StopFlow unwinds out of runMatchFlow once the target is reached and is caught below.
            if (++stats.matches >= target) throw fake::StopFlow{};
        }
        // Counts frames where the walker is in phase 0 with a countdown of exactly 299. The report
        // shows this count as walkers.
        if (walker != -1 && entityPool[walker].phase == 0 && entityPool[walker].countdown == 299) stats.walkers++;
        lastMode = screenMode;
        bot.chooseKeys();
    };
    try {
        runMatchFlow();
    } catch (const fake::StopFlow &) {
    }
    // Cleared so nothing calls the lambda after its captured locals are gone.
    fake::onFrameEnd = nullptr;

    fprintf(report, "matches played %ld, frames stepped %ld, most live entities %d\n", stats.matches, stats.frames,
           stats.mostLive);
    fprintf(report, "hits %ld, strikes %ld, items knocked loose %ld, glass cracks %ld, walkers %ld\n", stats.hits,
           stats.strikes, stats.items, stats.cracks, stats.walkers);
    // A run that never saw a hit, a strike, loose items or a walker checked the
    // invariants on too little of the game to count, however many matches it played.
    const bool played = stats.matches == target && stats.hits > 0 && stats.strikes > 0 && stats.items > 0 &&
                        stats.walkers > 0;
    // Passes only when every match ran and each of hits, strikes, loose items and walkers was seen
    // at least once.
    fprintf(report, "%d passed, %d failed\n", played ? 1 : 0, played ? 0 : 1);
    fflush(report);
    return played ? 0 : 1;
}
