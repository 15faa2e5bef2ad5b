#include "replay/match_replay.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "raylib.h"
#include "present/scene.h"
#include "present/screens.h"
#include "replay/replay_store.h"
#include "scores/board_sender.h"
#include "scores/score_store.h"
#include "settings/settings_store.h"
#include "replay/watch.h"
#include "replay/world_fingerprint.h"
#include "rules_fingerprint.h"
#include "shell/about.h"
#include "shell/attract.h"
#include "shell/input.h"
#include "shell/pause.h"
#include "shell/headless.h"
#include "shell/match_state.h"

namespace {

ReplaySource source = SOURCE_LIVE;

// The steps of the match so far.
uint32_t steps = 0;

// Live play: the snapshot in place as the match begins, then the one taken after each
// step, kept without allocating. A match that runs past an hour of frames is not kept.
uint8_t recorded[REPLAY_MAX_FRAMES + 1];
uint32_t recordedCount = 0;
bool recordingOverflowed = false;

// A fed replay: its header and frames (the caller's), and how far the match has read.
ReplayHeader fedHeader;
const uint8_t *fedFrames = nullptr;
uint32_t fedRead = 0;
bool fedSpent = false;

// The fed replay's next snapshot; past its end nothing is held, and the flow's waits give up.
void feedNextSnapshot()
{
    if (fedRead < fedHeader.frameCount) {
        setHeldControls(fedFrames[fedRead++]);
    } else {
        fedSpent = true;
        setHeldControls(0);
    }
}

ReplayHeader lastHeader;
const uint8_t *lastFrames = recorded;

// Seeds differ from match to match and from run to run: the clock's finest count, folded.
uint32_t seedFromClock()
{
    const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    const auto wall = std::chrono::system_clock::now().time_since_epoch().count();
    const uint64_t mixed = static_cast<uint64_t>(ticks) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(wall);
    return static_cast<uint32_t>(mixed ^ (mixed >> 32));
}

const char *platformName()
{
#if defined(__EMSCRIPTEN__)
    return "web";
#elif defined(_WIN32)
    return "windows";
#else
    return "linux";
#endif
}

void copyText(char *to, size_t cap, const char *from)
{
    std::snprintf(to, cap, "%s", from);
}

} // namespace

void feedMatchFrom(ReplaySource from, const ReplayHeader &header, const uint8_t *frames)
{
    source = from;
    fedHeader = header;
    fedFrames = frames;
    fedRead = 0;
    fedSpent = false;
}

ReplaySource matchSource() { return source; }

void beginMatchReplay()
{
    ReplayHeader &h = lastHeader;
    steps = 0;
    setGameOverNote("");
    boardMatchBegins();
    if (source == SOURCE_LIVE) {
        h = ReplayHeader{};
        h.seed = seedFromClock();
        // What carries over from the match before and decides this one's frames.
        h.carry.instructionsSeen = instructionsSeen;
        h.carry.shakeFrames = shakeFrames;
        h.carry.aimInput = aimInput;
        recordedCount = 0;
        recordingOverflowed = false;
        recorded[recordedCount++] = heldControls();
        lastFrames = recorded;
    } else {
        h = fedHeader;
        instructionsSeen = h.carry.instructionsSeen;
        shakeFrames = h.carry.shakeFrames;
        aimInput = h.carry.aimInput;
        fedRead = 0;
        fedSpent = false;
        lastFrames = fedFrames;
        feedNextSnapshot();
    }
    SetRandomSeed(h.seed);
}

void beginReplayStep()
{
    if (source == SOURCE_WATCH) tendWatch();
    if (source == SOURCE_ATTRACT) tendAttract();
    // The player's pause and volume, before the step: a paused step has not begun, so
    // neither the rules nor the recording know of the pause.
    if (source == SOURCE_LIVE && !isHeadless()) tendPlayerKeys();
}

void endReplayStep()
{
    steps++;
    if (source != SOURCE_LIVE) {
        feedNextSnapshot();
        return;
    }
    // The frame's end has polled the devices: the snapshot the next step and the flow's
    // waits read, and what the replay keeps.
    pollControls();
    if (recordedCount <= REPLAY_MAX_FRAMES) {
        recorded[recordedCount++] = heldControls();
    } else {
        recordingOverflowed = true;
    }
}

bool replayControlsSpent() { return source != SOURCE_LIVE && fedSpent; }

ReplayTally matchTally() { return ReplayTally{score, hits, misses, itemsLaunched, glassCracks, drunkLevel}; }

uint32_t matchSteps() { return steps; }

void endMatchReplay()
{
    if (source != SOURCE_LIVE) return;
    ReplayHeader &h = lastHeader;
    h.rulesFingerprint = RULES_FINGERPRINT;
    // One snapshot for each step: the one after the last step is never read by the match.
    h.frameCount = steps;
    h.claim = matchTally();
    h.worldFingerprint = worldFingerprint();
    h.date = static_cast<int64_t>(std::time(nullptr));
    copyText(h.platform, sizeof h.platform, platformName());
    copyText(h.version, sizeof h.version, gameVersion());
    copyText(h.name, sizeof h.name, currentSettings().name);
    if (recordingOverflowed || steps > REPLAY_MAX_FRAMES) {
        std::printf("replay: this match ran past an hour of frames and is not kept\n");
        std::fflush(stdout);
        return;
    }
    saveRecentReplay(h, recorded);
    enterFinishedMatch(h, recorded);
}

const ReplayHeader &lastReplayHeader() { return lastHeader; }

const uint8_t *lastReplayFrames() { return lastFrames; }
