/*
 * Keeps finished matches as replay files in the data folder and reads them back. saveRecentReplay
 * encodes into the static fileImage, lets chooseSlot pick a recent-NN.bbr name and writes the
 * image atomically. loadReplayFile reads a whole file into that same fileImage and decodes it
 * against this build's rules fingerprint. Because both share fileImage, a load overwrites the
 * image a save left, and neither may run while the other is still using it. Save failures are
 * printed at most once per process.
 */
#include "replay/replay_store.h"

#include <cstdio>
#include <sys/stat.h>

#include "rules_fingerprint.h"
#include "storage/atomic_file.h"
#include "storage/data_folder.h"

namespace {

// Sized to REPLAY_FILE_MAX, the largest image encodeReplay can produce, so neither saving nor
// loading needs to allocate.
uint8_t fileImage[REPLAY_FILE_MAX];
// Starts empty so that lastSavedReplayPath returns "" until a save succeeds.
char savedPath[1024] = "";
bool failureSaid = false;

void sayFailureOnce(const char *why)
{
    // After the first failure, every later one stays silent, so a broken data folder costs one
    // line of log and not one per match.
    if (failureSaid) return;
    failureSaid = true;
    std::printf("replay: matches cannot be kept: %s\n", why);
    std::fflush(stdout);
}

// The slot a new replay goes to: the first one not yet used, or else the oldest.
bool chooseSlot(const char *folder, char *path, size_t cap)
{
    // Only read once chosen is set, so the starting 0 never wins a comparison.
    long long oldest = 0;
    int chosen = -1;
    for (int slot = 1; slot <= RECENT_REPLAYS; slot++) {
        char name[32];
        std::snprintf(name, sizeof name, "recent-%02d.bbr", slot);
        char candidate[1024];
        // A folder path too long for candidate makes the whole choice fail rather than pick a slot
        // it cannot name.
        if (!joinPath(candidate, sizeof candidate, folder, name)) return false;
        struct stat st;
        // Any stat failure counts as a free slot and ends the search. With slots 1 to 3 used and 4
        // absent, slot 4 is taken.
        if (stat(candidate, &st) != 0) {
            chosen = slot;
            break;
        }
        const long long when = static_cast<long long>(st.st_mtime);
        // The strict < keeps the lowest slot on a tie: with mtimes 50, 30, 30 in slots 1 to 3,
        // slot 2 is chosen.
        if (chosen < 0 || when < oldest) {
            chosen = slot;
            oldest = when;
        }
    }
    char name[32];
    std::snprintf(name, sizeof name, "recent-%02d.bbr", chosen);
    return joinPath(path, cap, folder, name);
}

} // namespace

bool saveRecentReplay(const ReplayHeader &header, const uint8_t *frames)
{
    char error[1200];
    char folder[1024];
    if (!dataSubfolder("replays", folder, sizeof folder, error, sizeof error)) {
        sayFailureOnce(error);
        return false;
    }
    const size_t size = encodeReplay(header, frames, fileImage, sizeof fileImage);
    char path[1024];
    // The slot is chosen only once the image has encoded. A size of 0 means the header was unfit
    // or the image did not fit in fileImage.
    if (size == 0 || !chooseSlot(folder, path, sizeof path)) {
        sayFailureOnce("the replay could not be encoded");
        return false;
    }
    if (!writeFileAtomically(path, fileImage, size, error, sizeof error)) {
        sayFailureOnce(error);
        return false;
    }
    // Copied with "%s" so that a long path is cut at the buffer's end rather than written past it.
    std::snprintf(savedPath, sizeof savedPath, "%s", path);
    std::printf("replay: kept in %s (%zu bytes, %u frames)\n", path, size, header.frameCount);
    // Said at once: whoever reads the log (a player, a test) learns of it as the match ends.
    std::fflush(stdout);
    return true;
}

const char *lastSavedReplayPath() { return savedPath; }

ReplayReadStatus loadReplayFile(const char *path, ReplayHeader *header, uint8_t *frames, char *error,
                                size_t errorCap)
{
    size_t size = 0;
    char why[512];
    if (!readWholeFile(path, fileImage, sizeof fileImage, &size, why, sizeof why)) {
        std::snprintf(error, errorCap, "%s", why);
        return REPLAY_READ_MALFORMED;
    }
    const ReplayReadStatus status =
        decodeReplay(fileImage, size, RULES_FINGERPRINT, header, frames, REPLAY_MAX_FRAMES, why, sizeof why);
    if (status != REPLAY_READ_OK) std::snprintf(error, errorCap, "%s: %s", path, why);
    return status;
}
