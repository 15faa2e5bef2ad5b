#include "scores/score_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#elif !defined(__EMSCRIPTEN__)
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {
// Holding the lock takes one read and two small writes; ten seconds means something is stuck.
// (The browser runs one copy of the game per page and takes no lock.)
[[maybe_unused]] constexpr int WAIT_STEPS = 1000;
[[maybe_unused]] constexpr int STEP_MS = 10;
} // namespace

#if defined(_WIN32)

bool takeScoreLock(const char *path, ScoreLock *lock, char *error, unsigned long errorCap)
{
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::snprintf(error, errorCap, "cannot open the lock file %s (error %lu)", path, GetLastError());
        return false;
    }
    for (int i = 0; i < WAIT_STEPS; i++) {
        OVERLAPPED at = {};
        if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            lock->handle = h;
            return true;
        }
        Sleep(STEP_MS);
    }
    CloseHandle(h);
    std::snprintf(error, errorCap, "another copy of the game holds %s", path);
    return false;
}

void dropScoreLock(ScoreLock *lock)
{
    if (lock->handle == nullptr) return;
    OVERLAPPED at = {};
    UnlockFileEx(static_cast<HANDLE>(lock->handle), 0, 1, 0, &at);
    CloseHandle(static_cast<HANDLE>(lock->handle));
    lock->handle = nullptr;
}

#elif defined(__EMSCRIPTEN__)

// A page runs one copy of the game on one thread, and each tab keeps its own copy of the
// files until it syncs them: there is nobody to take turns with.
bool takeScoreLock(const char *, ScoreLock *, char *, unsigned long) { return true; }
void dropScoreLock(ScoreLock *) {}

#else

bool takeScoreLock(const char *path, ScoreLock *lock, char *error, unsigned long errorCap)
{
    const int fd = open(path, O_RDWR | O_CREAT, 0644);
    if (fd < 0) {
        std::snprintf(error, errorCap, "cannot open the lock file %s: %s", path, std::strerror(errno));
        return false;
    }
    for (int i = 0; i < WAIT_STEPS; i++) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            lock->fd = fd;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        usleep(STEP_MS * 1000);
    }
    const int why = errno;
    close(fd);
    std::snprintf(error, errorCap, "cannot lock %s: %s", path,
                  why == EWOULDBLOCK ? "another copy of the game holds it" : std::strerror(why));
    return false;
}

void dropScoreLock(ScoreLock *lock)
{
    if (lock->fd < 0) return;
    flock(lock->fd, LOCK_UN);
    close(lock->fd);
    lock->fd = -1;
}

#endif
