/*
 * Works out the folders where the game's files go on each platform and makes them on demand.
 * dataFolder takes a non-empty override from the environment if set, else a platform default (a
 * fixed path in the browser, APPDATA on Windows, XDG_DATA_HOME or HOME elsewhere), writes it into
 * the caller's buffer and creates it; configFolder does the same with the XDG config variables on
 * POSIX and hands over to dataFolder otherwise; dataSubfolder joins a name onto the data folder.
 * makeFolders creates each parent in turn and judges success only by whether the whole path ends
 * up a folder.
 */
#include "storage/data_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#if defined(_WIN32)
#include <direct.h>
#endif

namespace {

bool isFolder(const char *path)
{
    struct stat st;
    // S_IFMT masks out the type bits, so a file or other non-folder at the path gives false.
    return stat(path, &st) == 0 && (st.st_mode & S_IFMT) == S_IFDIR;
}

bool makeOneFolder(const char *path)
{
#if defined(_WIN32)
    // EEXIST counts as success even when a file holds the name; makeFolders' last check catches
    // that.
    return _mkdir(path) == 0 || errno == EEXIST;
#else
    return mkdir(path, 0755) == 0 || errno == EEXIST;
#endif
}

bool isSeparator(char c)
{
#if defined(_WIN32)
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// snprintf returns a negative number on error or the length it wanted; both a negative and a
// length of cap or more fail. Example: cap 8 and eight characters give 8, false.
bool fits(int written, size_t cap) { return written >= 0 && static_cast<size_t>(written) < cap; }

} // namespace

bool joinPath(char *out, size_t cap, const char *folder, const char *name)
{
    // Always '/', which Windows paths accept too.
    return fits(std::snprintf(out, cap, "%s/%s", folder, name), cap);
}

bool makeFolders(const char *path)
{
    char partial[1024];
    const size_t length = std::strlen(path);
    // Empty paths, and any of 1,024 characters or more, are refused.
    if (length == 0 || length >= sizeof partial) return false;
    std::memcpy(partial, path, length + 1);
    // Each parent in turn, from the top; a parent that is already there is fine.
    for (size_t i = 1; i < length; i++) {
        if (!isSeparator(partial[i])) continue;
        const char kept = partial[i];
        partial[i] = '\0';
        if (!(i == 2 && partial[1] == ':')) makeOneFolder(partial); // not a bare drive ("C:")
        partial[i] = kept;
    }
    makeOneFolder(partial);
    // Success is read from the folder's presence, not from mkdir, whose errno is left for the
    // caller's message.
    return isFolder(partial);
}

bool dataFolder(char *path, size_t cap, char *error, size_t errorCap)
{
    // The override wins on every platform, browser and Windows included.
    const char *chosen = std::getenv("BOTTLEBAT_DATA_DIR");
    bool made = false;
    if (chosen != nullptr && chosen[0] != '\0') {
        // Used as given, with no game folder appended.
        made = fits(std::snprintf(path, cap, "%s", chosen), cap);
    } else {
#if defined(__EMSCRIPTEN__)
        made = fits(std::snprintf(path, cap, "/bottlebat"), cap);
#elif defined(_WIN32)
        const char *appData = std::getenv("APPDATA");
        if (appData == nullptr || appData[0] == '\0') {
            std::snprintf(error, errorCap, "APPDATA is not set");
            return false;
        }
        made = fits(std::snprintf(path, cap, "%s\\Bottlebat", appData), cap);
#else
        const char *xdg = std::getenv("XDG_DATA_HOME");
        const char *home = std::getenv("HOME");
        // A relative XDG_DATA_HOME is invalid and ignored, as the XDG rules ask.
        if (xdg != nullptr && xdg[0] == '/') {
            made = fits(std::snprintf(path, cap, "%s/bottlebat", xdg), cap);
        } else if (home != nullptr && home[0] != '\0') {
            made = fits(std::snprintf(path, cap, "%s/.local/share/bottlebat", home), cap);
        } else {
            std::snprintf(error, errorCap, "neither XDG_DATA_HOME nor HOME is set");
            return false;
        }
#endif
    }
    if (!made) {
        std::snprintf(error, errorCap, "the data folder's path is too long");
        return false;
    }
    // errno here comes from the last mkdir or stat that failed.
    if (!makeFolders(path)) {
        std::snprintf(error, errorCap, "cannot make the folder %s: %s", path, std::strerror(errno));
        return false;
    }
    return true;
}

bool configFolder(char *path, size_t cap, char *error, size_t errorCap)
{
#if defined(__EMSCRIPTEN__) || defined(_WIN32)
    return dataFolder(path, cap, error, errorCap);
#else
    const char *chosen = std::getenv("BOTTLEBAT_DATA_DIR");
    // With the override set, settings share the data folder.
    if (chosen != nullptr && chosen[0] != '\0') return dataFolder(path, cap, error, errorCap);
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    const char *home = std::getenv("HOME");
    bool made = false;
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the XDG rules ask.
    if (xdg != nullptr && xdg[0] == '/') {
        made = fits(std::snprintf(path, cap, "%s/bottlebat", xdg), cap);
    } else if (home != nullptr && home[0] != '\0') {
        made = fits(std::snprintf(path, cap, "%s/.config/bottlebat", home), cap);
    } else {
        std::snprintf(error, errorCap, "neither XDG_CONFIG_HOME nor HOME is set");
        return false;
    }
    if (!made) {
        std::snprintf(error, errorCap, "the settings folder's path is too long");
        return false;
    }
    if (!makeFolders(path)) {
        std::snprintf(error, errorCap, "cannot make the folder %s: %s", path, std::strerror(errno));
        return false;
    }
    return true;
#endif
}

bool dataSubfolder(const char *name, char *path, size_t cap, char *error, size_t errorCap)
{
    // Its own buffer, so the data folder's path is bounded by 1,024 whatever cap is.
    char data[1024];
    if (!dataFolder(data, sizeof data, error, errorCap)) return false;
    // This message carries no errno, unlike dataFolder's.
    if (!joinPath(path, cap, data, name) || !makeFolders(path)) {
        std::snprintf(error, errorCap, "cannot make the folder %s/%s", data, name);
        return false;
    }
    return true;
}
