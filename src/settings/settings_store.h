// The settings kept in settings.ini in the config folder (storage/data_folder): read at
// start-up, written whole whenever they change. A file that is not text at all is set
// aside as settings.ini.broken-<date> and said; a file that cannot be written is said once.
#pragma once

#include "settings/settings_file.h"

// At start-up, before the window: the file over the defaults (the account's name).
void loadSettings();
const Settings &currentSettings();
// New settings, kept at once.
void changeSettings(const Settings &settings);
// Once the window and the sound are up: the volume, fullscreen and the window's size; and,
// at exit, fullscreen and the window's size as the player left them.
void applySettings();
// The path settings.ini is read from and written to ("" if there is none).
const char *settingsPath();
