// Files written whole or not at all: a crash or a power cut at any moment leaves the
// old file or the new one, never a part of either. Nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes to a temporary file beside path, flushes it to the disk, then renames it
// over path (and, in the browser, keeps the result in IndexedDB). False, with the
// reason in error, when anything fails; path is then untouched.
bool writeFileAtomically(const char *path, const uint8_t *data, size_t size, char *error, size_t errorCap);

// Reads a whole file of at most cap bytes. False, with the reason, when it is missing,
// unreadable or larger than cap.
bool readWholeFile(const char *path, uint8_t *out, size_t cap, size_t *size, char *error, size_t errorCap);

// Renames a file that could not be read out of the way, to path.broken-DATE (UTC), so that
// it is never written over and can still be looked at. The new name goes in aside; false,
// with the reason in error, when the rename fails.
bool setFileAside(const char *path, char *aside, size_t asideCap, char *error, size_t errorCap);

// Removes a file, or moves one to another name, as std::remove and std::rename do (false with
// errno set when it fails); in the browser the change is kept in IndexedDB too, or the file
// would be back after a reload.
bool removeFileKept(const char *path);
bool moveFileKept(const char *from, const char *to);
