/*
 * Keeps the one Settings the game runs with in file-scope state, together with the settings.ini
 * path it is read from and written to. loadSettings must run first: it fills in the path, and save
 * does nothing while that path is empty. changeSettings replaces the whole value and rewrites the
 * file at once. applySettings pushes the values to sound and window and, outside the browser,
 * registers an exit handler that saves the window's last state.
 */
#include "settings/settings_store.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "raylib.h"
#include "present/scene.h"
#include "shell/about.h"
#include "shell/pause.h"
#include "shell/window.h"
#include "storage/atomic_file.h"
#include "storage/data_folder.h"

namespace {

Settings settings = defaultSettings("PLAYER");
char path[1100] = "";
char image[SETTINGS_FILE_MAX];
// Set when a save fails, so the failure is logged once per loadSettings rather than on every
// change.
bool cannotSaveSaid = false;

void say(const char *line)
{
    std::printf("settings: %s\n", line);
    std::fflush(stdout);
}

// Text only: a tab, line ends and printable ASCII (names and numbers are nothing else).
bool looksLikeText(const char *data, size_t size)
{
    for (size_t i = 0; i < size; i++) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c != '\t' && c != '\n' && c != '\r' && (c < 0x20 || c >= 0x7f)) return false;
    }
    return true;
}

void setAside(const char *why)
{
    char aside[1200], error[1300], line[2600];
    if (setFileAside(path, aside, sizeof aside, error, sizeof error)) {
        std::snprintf(line, sizeof line, "%s could not be read (%s); set aside as %s, the defaults are used", path,
                      why, aside);
    } else {
        std::snprintf(line, sizeof line, "%s could not be read (%s) nor set aside (%s); the defaults are used", path,
                      why, error);
    }
    say(line);
}

void save()
{
    // Without a path, because no config folder was found, the settings live only in memory.
    if (path[0] == '\0') return;
    const size_t size = formatSettings(settings, image, sizeof image);
    char error[1400];
    if (size > 0 && writeFileAtomically(path, reinterpret_cast<const uint8_t *>(image), size, error, sizeof error)) {
        return;
    }
    if (cannotSaveSaid) return;
    cannotSaveSaid = true;
    char line[1500];
    std::snprintf(line, sizeof line, "settings cannot be saved (%s); the game goes on with them",
                  size > 0 ? error : "they do not fit");
    say(line);
}

#if !defined(__EMSCRIPTEN__)
// At exit, with the window still open: fullscreen and the window's size as they were left.
// (The page decides the browser's canvas size itself.)
void keepWindowSettings()
{
    if (!IsWindowReady()) return;
    Settings now = settings;
    now.fullscreen = windowIsFullscreen();
    // The size is kept only for a window, so leaving the game in fullscreen keeps the last
    // windowed size.
    if (!now.fullscreen) {
        now.windowWidth = GetScreenWidth();
        now.windowHeight = GetScreenHeight();
    }
    // The file is written only if something differs from what was last set.
    if (!sameSettings(now, settings)) changeSettings(now);
}
#endif

} // namespace

void loadSettings()
{
    settings = defaultSettings(playerName());
    cannotSaveSaid = false;
    char folder[1024], error[1200];
    if (!configFolder(folder, sizeof folder, error, sizeof error) || !joinPath(path, sizeof path, folder, "settings.ini")) {
        path[0] = '\0';
        char line[1300];
        std::snprintf(line, sizeof line, "there is no folder for them (%s); the defaults are used", error);
        say(line);
        return;
    }
    FILE *probe = std::fopen(path, "rb");
    // A missing file is a first start: the defaults stand, nothing is said, and the path stays set
    // so the first change creates the file. Any other open failure falls through so that
    // readWholeFile can report it.
    if (probe == nullptr && errno == ENOENT) return; // a first start
    if (probe != nullptr) std::fclose(probe);
    size_t size = 0;
    if (!readWholeFile(path, reinterpret_cast<uint8_t *>(image), sizeof image, &size, error, sizeof error)) {
        setAside(error);
        return;
    }
    if (!looksLikeText(image, size)) {
        setAside("it is not text");
        return;
    }
    // Refused lines are logged through say, and the rest of the file still applies.
    parseSettings(image, size, &settings, say);
}

const Settings &currentSettings() { return settings; }

void changeSettings(const Settings &to)
{
    settings = to;
    save();
}

const char *settingsPath() { return path; }

void applySettings()
{
    setVolume(settings.volume, settings.muted);
    setReducedMotion(settings.reducedMotion);
#if !defined(__EMSCRIPTEN__)
    // A size the player chose, if the screen still holds it; otherwise the game's own fit stands.
    const int monitor = GetCurrentMonitor();
    // A saved size larger than the current monitor is skipped.
    if (settings.windowWidth > 0 && settings.windowHeight > 0 && settings.windowWidth <= GetMonitorWidth(monitor) &&
        settings.windowHeight <= GetMonitorHeight(monitor)) {
        SetWindowSize(settings.windowWidth, settings.windowHeight);
    }
    if (settings.fullscreen && !windowIsFullscreen()) ToggleBorderlessWindowed();
    std::atexit(keepWindowSettings);
#endif
}
