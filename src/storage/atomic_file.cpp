/*
 * Gives the game whole-file writes and reads over raw descriptors on POSIX and Windows, plus
 * renames and removals that the browser build copies to IndexedDB. writeFileAtomically writes a
 * temporary named after the process beside the target, flushes it, renames it over the target,
 * then flushes the folder on POSIX and syncs the browser store; once the temporary is open, any
 * failure removes it and leaves the target as it was. readWholeFile fills a caller's buffer and
 * refuses a file larger than it. The small wrappers in the anonymous namespace hide the platform
 * differences, so the public functions read the same on both.
 */
#include "storage/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

#ifndef O_BINARY
// Only Windows tells text from binary; elsewhere the flag is zero and the OR does nothing.
#define O_BINARY 0
#endif

namespace {

#if defined(_WIN32)
int openFile(const char *path, int flags) { return _open(path, flags | O_BINARY, 0644); }
int writeSome(int fd, const uint8_t *data, size_t size) { return _write(fd, data, static_cast<unsigned>(size)); }
int readSome(int fd, uint8_t *data, size_t size) { return _read(fd, data, static_cast<unsigned>(size)); }
bool flushToDisk(int fd) { return _commit(fd) == 0; }
int closeFile(int fd) { return _close(fd); }
int processId() { return _getpid(); }
bool replaceFile(const char *from, const char *to)
{
    // REPLACE_EXISTING lets the move overwrite the old file; WRITE_THROUGH returns only once the
    // move is on disk.
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
void removeFile(const char *path) { _unlink(path); }
void flushFolderOf(const char *) {}
#else
int openFile(const char *path, int flags) { return open(path, flags | O_BINARY, 0644); }
int writeSome(int fd, const uint8_t *data, size_t size) { return static_cast<int>(write(fd, data, size)); }
int readSome(int fd, uint8_t *data, size_t size) { return static_cast<int>(read(fd, data, size)); }
bool flushToDisk(int fd) { return fsync(fd) == 0; }
int closeFile(int fd) { return close(fd); }
int processId() { return static_cast<int>(getpid()); }
// POSIX rename replaces the target in one step, so a reader sees the old file or the new one.
bool replaceFile(const char *from, const char *to) { return rename(from, to) == 0; }
void removeFile(const char *path) { unlink(path); }
// The rename itself lives in the folder: flushing the folder makes it survive a power cut.
void flushFolderOf(const char *path)
{
    char folder[1024];
    // Only '/' is looked for; a bare name, or a file directly under the root (length 0), has no
    // folder flushed.
    const char *slash = std::strrchr(path, '/');
    if (slash == nullptr) return;
    const size_t length = static_cast<size_t>(slash - path);
    if (length == 0 || length >= sizeof folder) return;
    std::memcpy(folder, path, length);
    folder[length] = '\0';
    // The folder is opened read-only just to get a descriptor to fsync; a failure is ignored, as
    // the file is already in place.
    const int fd = open(folder, O_RDONLY);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}
#endif

#if defined(__EMSCRIPTEN__)
// The browser keeps the files in IndexedDB; the in-memory copy is written back after each write.
void keepInBrowser()
{
    EM_ASM({
        if (typeof FS !== 'undefined' && FS.syncfs) FS.syncfs(false, function (err) {
            if (err) console.log('bottlebat: could not keep the files in IndexedDB: ' + err);
        });
    });
}
#else
void keepInBrowser() {}
#endif

} // namespace

bool writeFileAtomically(const char *path, const uint8_t *data, size_t size, char *error, size_t errorCap)
{
    char temporary[1100];
    // The process id keeps two running copies off the same temporary, e.g. path.tmp-4312.
    const int n = std::snprintf(temporary, sizeof temporary, "%s.tmp-%d", path, processId());
    // snprintf returns the length it wanted; a length of cap or more means the name was cut.
    if (n < 0 || static_cast<size_t>(n) >= sizeof temporary) {
        std::snprintf(error, errorCap, "the path %s is too long", path);
        return false;
    }
    const int fd = openFile(temporary, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) {
        std::snprintf(error, errorCap, "cannot write %s: %s", temporary, std::strerror(errno));
        return false;
    }
    size_t done = 0;
    while (done < size) {
        // A write may take only part of what is left; the loop resumes from done.
        const int wrote = writeSome(fd, data + done, size - done);
        if (wrote <= 0) {
            // An interrupted write is retried; a write of zero bytes is reported as a full disk.
            if (wrote < 0 && errno == EINTR) continue;
            std::snprintf(error, errorCap, "cannot write %s: %s", temporary, wrote < 0 ? std::strerror(errno) : "no room");
            closeFile(fd);
            removeFile(temporary);
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    const bool flushed = flushToDisk(fd);
    // errno is saved at once because closing may overwrite it; the message uses close's errno when
    // only the close failed.
    const int flushError = errno;
    if (closeFile(fd) != 0 || !flushed) {
        std::snprintf(error, errorCap, "cannot flush %s: %s", temporary, std::strerror(flushed ? errno : flushError));
        removeFile(temporary);
        return false;
    }
    // The rename comes only after the data is on disk, so a crash before it leaves the old file
    // whole.
    if (!replaceFile(temporary, path)) {
        std::snprintf(error, errorCap, "cannot rename %s to %s: %s", temporary, path, std::strerror(errno));
        removeFile(temporary);
        return false;
    }
    // After the rename, neither flush can fail the write: the new file is already in place.
    flushFolderOf(path);
    keepInBrowser();
    return true;
}

bool readWholeFile(const char *path, uint8_t *out, size_t cap, size_t *size, char *error, size_t errorCap)
{
    const int fd = openFile(path, O_RDONLY);
    if (fd < 0) {
        std::snprintf(error, errorCap, "cannot open %s: %s", path, std::strerror(errno));
        return false;
    }
    size_t done = 0;
    for (;;) {
        // One byte of room beyond the cap tells a file that is too large from one that fits exactly.
        uint8_t spare;
        // Example: with cap 4, a 4-byte file fills out, then the read into spare returns 0 and it
        // fits; a 5-byte file puts one byte into spare and is refused.
        uint8_t *into = done < cap ? out + done : &spare;
        const size_t want = done < cap ? cap - done : 1;
        const int got = readSome(fd, into, want);
        if (got < 0) {
            if (errno == EINTR) continue;
            std::snprintf(error, errorCap, "cannot read %s: %s", path, std::strerror(errno));
            closeFile(fd);
            return false;
        }
        if (got == 0) break;
        if (done >= cap) {
            std::snprintf(error, errorCap, "%s is larger than %zu bytes", path, cap);
            closeFile(fd);
            return false;
        }
        done += static_cast<size_t>(got);
    }
    closeFile(fd);
    *size = done;
    return true;
}

bool setFileAside(const char *path, char *aside, size_t asideCap, char *error, size_t errorCap)
{
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc = {};
#if defined(_WIN32)
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    // Year, month and day, a dash, then hour, minute and second, all in UTC.
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    const int n = std::snprintf(aside, asideCap, "%s.broken-%s", path, stamp);
    if (n < 0 || static_cast<size_t>(n) >= asideCap) {
        std::snprintf(error, errorCap, "the path %s is too long", path);
        return false;
    }
    // The C library's rename, not replaceFile, with no flush to disk.
    if (std::rename(path, aside) != 0) {
        std::snprintf(error, errorCap, "%s", std::strerror(errno));
        return false;
    }
    keepInBrowser();
    return true;
}

bool removeFileKept(const char *path)
{
    // The browser store is synced only when the removal worked.
    if (std::remove(path) != 0) return false;
    keepInBrowser();
    return true;
}

bool moveFileKept(const char *from, const char *to)
{
    if (std::rename(from, to) != 0) return false;
    keepInBrowser();
    return true;
}
