// A lock file beside the table, held while a copy of the game reads, merges and writes
// it, so two copies running at once take turns and neither writes over the other's
// scores. The system drops the lock with the process, so a copy killed while holding
// it never leaves the others waiting.
#pragma once

struct ScoreLock {
    int fd = -1;
    void *handle = nullptr; // Windows
};

// Waits for the lock (a short while at most: a copy holds it for one small write) and
// takes it. False, with the reason, when the lock file cannot be made or the wait runs out.
bool takeScoreLock(const char *path, ScoreLock *lock, char *error, unsigned long errorCap);
void dropScoreLock(ScoreLock *lock);
