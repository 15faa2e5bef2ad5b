/*
 * Keeps this copy's best table in memory and mirrors it into the scores folder. loadBestScores
 * reads best.txt at start-up, optionally playing each replay again. recordBestScore and
 * clearBestScores take best.lock, read the table on disk again, merge or empty it, write the
 * replay before the table, and remove replays no table names any more. The file-scope table,
 * notice, the once-only failure flag and the static image buffers are shared by every call, so
 * calls must not overlap. enterFinishedMatch links a finished match to the game-over note and the
 * board sender.
 */
#include "scores/score_store.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include <sys/stat.h>

#include "replay/replay_store.h"
#include "replay/verify.h"
#include "scores/board_sender.h"
#include "scores/score_file.h"
#include "scores/score_lock.h"
#include "shell/match_state.h"
#include "present/overlay.h"
#include "present/scene.h"
#include "present/screens.h"
#include "storage/atomic_file.h"
#include "storage/data_folder.h"

namespace {

// This copy's view of the table; after a write it is replaced by the merged table.
BestTable table = {};
char notice[160] = "";
// Makes cannotSave log only the first failure of a run, until forgetBestScores resets it.
bool cannotSaveSaid = false;

// Static buffers shared by every read and write here, so nothing is allocated at game over.
char tableImage[BEST_FILE_MAX];
uint8_t replayImage[REPLAY_FILE_MAX];
// Filled by loadReplayFile and read by verifyReplay in checkReplay.
uint8_t checkedFrames[REPLAY_MAX_FRAMES];

void say(const char *line)
{
    std::printf("scores: %s\n", line);
    // Flushed so the line is in the log right away.
    std::fflush(stdout);
}

void cannotSave(const char *why)
{
    if (cannotSaveSaid) return;
    cannotSaveSaid = true;
    char line[1400];
    std::snprintf(line, sizeof line, "best scores cannot be saved (%s); play goes on", why);
    say(line);
}

bool scoresFolder(char *folder, size_t cap, char *error, size_t errorCap)
{
    return dataSubfolder("scores", folder, cap, error, errorCap);
}

bool inFolder(char *path, size_t cap, const char *name)
{
    char folder[1024], error[1200];
    // The folder's error is dropped here; callers just see false.
    if (!scoresFolder(folder, sizeof folder, error, sizeof error)) return false;
    return joinPath(path, cap, folder, name);
}

// A table that cannot be read is renamed out of the way, never written over.
void setAside(const char *path, const char *why)
{
    char aside[1100], error[1200], line[2600];
    if (setFileAside(path, aside, sizeof aside, error, sizeof error)) {
        std::snprintf(line, sizeof line, "the best-scores table could not be read (%s); set aside as %s", why, aside);
        std::snprintf(notice, sizeof notice, "BEST SCORES DAMAGED - SET ASIDE");
    } else {
        std::snprintf(line, sizeof line, "the best-scores table could not be read (%s) nor set aside (%s)", why, error);
        std::snprintf(notice, sizeof notice, "BEST SCORES UNREADABLE");
    }
    say(line);
    setOverlayNotice(notice);
}

enum DiskTable { DISK_NONE, DISK_READ, DISK_SET_ASIDE };

// The table on disk into *read: missing is an empty table; damaged is set aside.
DiskTable readDiskTable(const char *path, BestTable *read)
{
    read->count = 0;
    size_t size = 0;
    char why[600];
    // stat, not fopen: this runs at every game over, where the game allocates nothing.
    struct stat seen;
    // Only a missing file counts as no table; any other stat failure goes on to readWholeFile, so
    // an unreadable table is set aside rather than taken for empty.
    if (stat(path, &seen) != 0 && errno == ENOENT) return DISK_NONE;
    if (!readWholeFile(path, reinterpret_cast<uint8_t *>(tableImage), sizeof tableImage, &size, why, sizeof why)) {
        setAside(path, why);
        return DISK_SET_ASIDE;
    }
    if (decodeBestTable(tableImage, size, read, why, sizeof why) != BEST_READ_OK) {
        setAside(path, why);
        return DISK_SET_ASIDE;
    }
    return DISK_READ;
}

// Plays an entry's replay again; keeps the entry either way.
void checkReplay(BestScore &entry)
{
    // Cleared first, so every early return leaves the entry showing no replay.
    entry.replayHolds = false;
    if (entry.replay[0] == '\0') return;
    char path[1100], error[700];
    if (!inFolder(path, sizeof path, entry.replay)) return;
    ReplayHeader header;
    char line[1400];
    if (loadReplayFile(path, &header, checkedFrames, error, sizeof error) != REPLAY_READ_OK) {
        std::snprintf(line, sizeof line, "%s's %d keeps its place without its replay: %s", entry.name,
                      entry.tally.score, error);
        say(line);
        return;
    }
    // What one match hands the next, kept across the check: the first match of the run
    // still begins as it would have.
    const int keptInstructions = instructionsSeen, keptShake = shakeFrames, keptAim = aimInput;
    const float keptSeconds = shaderSeconds;
    // Playing the match again changes the globals saved just above, which is why they are put back
    // at once.
    const ReplayVerdict verdict = verifyReplay(header, checkedFrames);
    instructionsSeen = keptInstructions;
    shakeFrames = keptShake;
    aimInput = keptAim;
    shaderSeconds = keptSeconds;
    // A replay that plays through but ends on another score, or bears another date, is taken as
    // another match's.
    const bool same = verdict.matches && header.claim.score == entry.tally.score && header.date == entry.date;
    if (!same) {
        std::snprintf(line, sizeof line, "%s's %d keeps its place without its replay: %s", entry.name,
                      entry.tally.score, verdict.matches ? "the replay is of another match" : verdict.reason);
        say(line);
        return;
    }
    entry.replayHolds = true;
}

void removeReplay(const char *name)
{
    if (name[0] == '\0') return;
    char path[1100];
    if (inFolder(path, sizeof path, name)) removeFileKept(path);
}

// An exact name match; "" entries match each other, which removeReplay then ignores.
bool stillReferenced(const BestTable &t, const char *name)
{
    for (int i = 0; i < t.count; i++) {
        if (std::strcmp(t.entries[i].replay, name) == 0) return true;
    }
    return false;
}

} // namespace

void forgetBestScores()
{
    table = BestTable{};
    notice[0] = '\0';
    setOverlayNotice("");
    cannotSaveSaid = false;
}

void loadBestScores(bool checkReplays)
{
    // Emptied first, so a missing or set-aside table leaves this copy with none.
    table = BestTable{};
    char folder[1024], error[1200], path[1100];
    if (!scoresFolder(folder, sizeof folder, error, sizeof error) ||
        !joinPath(path, sizeof path, folder, "best.txt")) {
        cannotSave(error);
        return;
    }
    BestTable read;
    if (readDiskTable(path, &read) != DISK_READ) return;
    table = read;
    if (!checkReplays) return;
    // One entry at a time, since each check reuses checkedFrames.
    for (int i = 0; i < table.count; i++) checkReplay(table.entries[i]);
}

int recordBestScore(const ReplayHeader &header, const uint8_t *frames)
{
    BestScore entry = {};
    entry.tally = header.claim;
    entry.date = header.date;
    cleanPlayerName(header.name, entry.name, sizeof entry.name);
    // With date 5 and seed 26, this gives "best-5-0000001a.bbr", the same form enterFinishedMatch
    // builds for the board.
    std::snprintf(entry.replay, sizeof entry.replay, "best-%lld-%08x.bbr", static_cast<long long>(header.date),
                  header.seed);
    entry.replayHolds = true; // just played, in this very game

    // Not among the ten this copy knows of: another copy's table can only be as good or better.
    BestTable tried = table;
    // tried is a copy: a match that does not place here returns before any lock or disk work.
    if (enterScore(tried, entry) == 0) return 0;

    char folder[1024], error[1200], path[1100], lockPath[1100], replayPath[1100];
    if (!scoresFolder(folder, sizeof folder, error, sizeof error) ||
        !joinPath(path, sizeof path, folder, "best.txt") || !joinPath(lockPath, sizeof lockPath, folder, "best.lock") ||
        !joinPath(replayPath, sizeof replayPath, folder, entry.replay)) {
        cannotSave(error);
        // With no folder or lock, the match still counts for this run.
        table = tried;
        return rankIn(table, entry);
    }
    ScoreLock lock;
    if (!takeScoreLock(lockPath, &lock, error, sizeof error)) {
        cannotSave(error);
        table = tried;
        return rankIn(table, entry);
    }

    // Under the lock: what is on disk now (another copy may have written since), merged
    // with what this copy knows, then this match.
    BestTable merged;
    // Its result is not needed: a missing or set-aside table leaves merged empty, and this copy's
    // table is then written in its place.
    readDiskTable(path, &merged);
    // Taken before the merge, so replays that only the disk's table named can be removed later.
    const BestTable before = merged;
    mergeTables(merged, table);
    for (int i = 0; i < merged.count; i++) {
        // Whether another copy's replays hold is for that copy's start-up to find out.
        const int known = rankIn(table, merged.entries[i]);
        // An entry this copy did not know gets false; one it knew keeps what its check found.
        merged.entries[i].replayHolds = known != 0 && table.entries[known - 1].replayHolds;
    }
    // This can be 0 even though tried placed the match, when the table on disk held better scores.
    const int rank = enterScore(merged, entry);
    if (rank == 0) {
        // Others' scores came first: nothing of this match to keep, but what was merged is.
        table = merged;
        // The merged table is kept in memory only; nothing is written on this path.
        dropScoreLock(&lock);
        return 0;
    }

    // The replay first, so the table never names a file that is not there.
    const size_t replaySize = encodeReplay(header, frames, replayImage, sizeof replayImage);
    BestScore &placed = merged.entries[rank - 1];
    // A replay that cannot be written costs the entry its replay, not its place.
    if (replaySize == 0 || !writeFileAtomically(replayPath, replayImage, replaySize, error, sizeof error)) {
        if (replaySize == 0) std::snprintf(error, sizeof error, "the replay could not be encoded");
        placed.replay[0] = '\0';
        placed.replayHolds = false;
        char line[1400];
        std::snprintf(line, sizeof line, "the replay of this best score cannot be kept: %s", error);
        say(line);
    }
    const size_t size = encodeBestTable(merged, tableImage, sizeof tableImage);
    if (size == 0 || !writeFileAtomically(path, reinterpret_cast<const uint8_t *>(tableImage), size, error,
                                          sizeof error)) {
        if (size == 0) std::snprintf(error, sizeof error, "the table could not be encoded");
        // The new replay is removed, since no saved table names it; an empty name is ignored.
        removeReplay(placed.replay);
        dropScoreLock(&lock);
        cannotSave(error);
        // Kept for this run, at least.
        table = merged;
        return rank;
    }
    // Replays of matches no longer among the ten go with them.
    const BestTable *olds[2] = {&before, &table};
    for (const BestTable *old : olds) {
        for (int i = 0; i < old->count; i++) {
            if (!stillReferenced(merged, old->entries[i].replay)) removeReplay(old->entries[i].replay);
        }
    }
    dropScoreLock(&lock);
    table = merged;
    const int placedRank = rankIn(table, entry);
    char line[200];
    std::snprintf(line, sizeof line, "%s's %d is best score number %d", entry.name, entry.tally.score, placedRank);
    say(line);
    return placedRank;
}

const BestTable &bestScores() { return table; }

const char *bestScoresNotice() { return notice; }

bool bestReplayPath(const BestScore &entry, char *path, unsigned long cap)
{
    // Needs both a file name and a replay that played through to the same match.
    if (!entry.replayHolds || entry.replay[0] == '\0') return false;
    return inFolder(path, cap, entry.replay);
}

void enterFinishedMatch(const ReplayHeader &header, const uint8_t *frames)
{
    const int rank = recordBestScore(header, frames);
    // Sixteen bytes hold "NEW BEST!" and "RANK 10" with their NULs.
    char note[16] = "";
    if (rank == 1) {
        std::snprintf(note, sizeof note, "NEW BEST!");
    } else if (rank > 1) {
        std::snprintf(note, sizeof note, "RANK %d", rank);
    }
    setGameOverNote(note);
    if (rank > 0) {
        char name[BEST_REPLAY_NAME_SIZE];
        // Built in the same form as recordBestScore's replay name.
        std::snprintf(name, sizeof name, "best-%lld-%08x.bbr", static_cast<long long>(header.date), header.seed);
        submitToBoard(header, frames, name);
    }
}

void clearBestScores()
{
    char folder[1024], error[1200], path[1100], lockPath[1100];
    // Kept so the replays this copy knew of can be removed after the write.
    const BestTable old = table;
    // Emptied before any disk work, so the table is cleared for this run even when saving fails.
    table = BestTable{};
    if (!scoresFolder(folder, sizeof folder, error, sizeof error) || !joinPath(path, sizeof path, folder, "best.txt") ||
        !joinPath(lockPath, sizeof lockPath, folder, "best.lock")) {
        cannotSave(error);
        return;
    }
    ScoreLock lock;
    if (!takeScoreLock(lockPath, &lock, error, sizeof error)) {
        cannotSave(error);
        return;
    }
    BestTable onDisk;
    // Read under the lock so replays another copy listed are removed as well.
    readDiskTable(path, &onDisk);
    const BestTable empty = {};
    // An empty table still encodes to the first line and a crc line.
    const size_t size = encodeBestTable(empty, tableImage, sizeof tableImage);
    if (!writeFileAtomically(path, reinterpret_cast<const uint8_t *>(tableImage), size, error, sizeof error)) {
        dropScoreLock(&lock);
        cannotSave(error);
        return;
    }
    const BestTable *gone[2] = {&onDisk, &old};
    for (const BestTable *t : gone) {
        for (int i = 0; i < t->count; i++) removeReplay(t->entries[i].replay);
    }
    dropScoreLock(&lock);
    say("the best scores are cleared");
}
