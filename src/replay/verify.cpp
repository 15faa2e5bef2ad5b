/*
 * Checks a replay by playing its match again headless and setting the result against the header's
 * claim. It also provides the --verify entry point. verifyReplayFile loads the file into
 * checkedFrames, points standard output at the error stream while verifyReplay plays, then prints
 * one JSON line with the verdict and the time taken. verifyReplay switches the match's input to
 * the replay's frames, plays one match and gathers the tally, world fingerprint and step count. It
 * then returns the input to live controls and restores the earlier headless setting.
 */
#include "replay/verify.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
// Windows gets the underscore names, so the output redirection below compiles unchanged on both
// platforms.
#define dup _dup
#define dup2 _dup2
#define close _close
#else
#include <unistd.h>
#endif

#include "replay/match_replay.h"
#include "replay/replay_store.h"
#include "replay/world_fingerprint.h"
#include "rules_fingerprint.h"
#include "shell/headless.h"
#include "shell/match_flow.h"
#include "shell/match_state.h"

namespace {

// Holds REPLAY_MAX_FRAMES entries because loadReplayFile decodes with that capacity.
uint8_t checkedFrames[REPLAY_MAX_FRAMES];

bool sameTally(const ReplayTally &a, const ReplayTally &b)
{
    return a.score == b.score && a.hits == b.hits && a.misses == b.misses && a.itemsLaunched == b.itemsLaunched &&
           a.glassCracks == b.glassCracks && a.drinks == b.drinks;
}

} // namespace

ReplayVerdict verifyReplay(const ReplayHeader &header, const uint8_t *frames)
{
    // Saved so that a caller with a window gets its own mode back after the check.
    const bool wasHeadless = isHeadless();
    runHeadless(true);
    feedMatchFrom(SOURCE_CHECK, header, frames);
    playOneMatch();

    ReplayVerdict v = {};
    v.got = matchTally();
    v.world = worldFingerprint();
    v.frames = matchSteps();
    v.reachedGameOver = gameOver == 1;
    // Checks run in order and only the first failure is reported. With a claim of 1000 frames, a
    // match taking 1200 gets the first message and one taking 800 gets the second. Tallies and
    // world are compared only when the frame counts agree.
    if (v.frames > header.frameCount) {
        std::snprintf(v.reason, sizeof v.reason, "the replay's %u frames end before the match does",
                      header.frameCount);
    } else if (v.frames != header.frameCount) {
        std::snprintf(v.reason, sizeof v.reason, "the match ended after %u frames, the replay claims %u", v.frames,
                      header.frameCount);
    } else if (!sameTally(v.got, header.claim)) {
        std::snprintf(v.reason, sizeof v.reason, "the match comes to a score of %d, the replay claims %d",
                      v.got.score, header.claim.score);
        // When the scores agree, only another tally field differs, and a score message would show
        // two equal numbers, so a general line replaces it.
        if (v.got.score == header.claim.score) std::snprintf(v.reason, sizeof v.reason, "the tallies differ from the claim");
    } else if (v.world != header.worldFingerprint) {
        std::snprintf(v.reason, sizeof v.reason, "the world ends differently from the recording");
    }
    // reason starts zeroed by the {} above, so it stays empty exactly when no check failed.
    v.matches = v.reason[0] == '\0';
    // The game goes back to its own controls (the next match starts from a fresh reset).
    feedMatchFrom(SOURCE_LIVE, header, frames);
    runHeadless(wasHeadless);
    return v;
}

// A cap too small cuts the line short, like any snprintf. The "got" values come first, then the
// header's claim nested under "claim".
void verdictJson(const ReplayHeader &h, const ReplayVerdict &v, char *out, size_t cap)
{
    std::snprintf(out, cap,
                  "{\"rules\":\"%016" PRIx64 "\",\"seed\":%" PRIu32 ",\"frames\":%" PRIu32 ",\"score\":%d,"
                  "\"hits\":%d,\"misses\":%d,\"items\":%d,\"glass\":%d,\"drinks\":%d,\"world\":\"%016" PRIx64 "\","
                  "\"claim\":{\"frames\":%" PRIu32 ",\"score\":%d,\"hits\":%d,\"misses\":%d,\"items\":%d,"
                  "\"glass\":%d,\"drinks\":%d,\"world\":\"%016" PRIx64 "\"},\"verdict\":\"%s\",\"reason\":\"%s\"}",
                  h.rulesFingerprint, h.seed, v.frames, v.got.score, v.got.hits, v.got.misses, v.got.itemsLaunched,
                  v.got.glassCracks, v.got.drinks, v.world, h.frameCount, h.claim.score, h.claim.hits, h.claim.misses,
                  h.claim.itemsLaunched, h.claim.glassCracks, h.claim.drinks, h.worldFingerprint,
                  v.matches ? "match" : "mismatch", v.reason);
}

int verifyReplayFile(const char *path)
{
    ReplayHeader header;
    char error[600];
    const ReplayReadStatus status = loadReplayFile(path, &header, checkedFrames, error, sizeof error);
    if (status != REPLAY_READ_OK) {
        // The reason is the reader's own words; quotes and backslashes would break the line.
        for (char *c = error; *c != '\0'; c++) {
            // Control bytes are replaced too, so the reason cannot split the JSON line.
            if (*c == '"' || *c == '\\' || static_cast<unsigned char>(*c) < 0x20) *c = '\'';
        }
        // Every status other than OK lands here, including other rules and other versions, and
        // each exits with 2.
        std::printf("{\"rules\":\"%016" PRIx64 "\",\"verdict\":\"unreadable\",\"reason\":\"%s\"}\n",
                    static_cast<uint64_t>(RULES_FINGERPRINT), error);
        return 2;
    }
    // The rules' own diagnostic lines go to the error stream while the match plays, so
    // the standard output holds the verdict alone.
    std::fflush(stdout);
    const int kept = dup(1);
    // If dup fails, nothing is redirected and the rules' diagnostics mix into standard output.
    if (kept >= 0) dup2(2, 1);
    const auto started = std::chrono::steady_clock::now();
    const ReplayVerdict verdict = verifyReplay(header, checkedFrames);
    // Only the replayed match is timed; loading and printing are outside the measure.
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
    // Flushes text buffered during the match into the error stream before descriptor 1 is put
    // back.
    std::fflush(stdout);
    if (kept >= 0) {
        dup2(kept, 1);
        close(kept);
    }
    char line[1024];
    verdictJson(header, verdict, line, sizeof line);
    // How long the match took to play again, beside the verdict: the figure a board's
    // capacity is planned by.
    const size_t length = std::strlen(line);
    // Drops the closing brace so the ms field can be appended: ...,"reason":""} becomes
    // ...,"reason":"","ms":12.34}.
    if (length > 0) line[length - 1] = '\0';
    std::printf("%s,\"ms\":%.2f}\n", line, took.count());
    // 0 when the replay holds, 1 when it does not; the unreadable case returned 2 above.
    return verdict.matches ? 0 : 1;
}
