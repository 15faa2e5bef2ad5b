// Windows start-up, before the game's own: where raylib's log goes and which
// folder the game's data is read from.
#include <windows.h>

#include <cstdio>

namespace {

bool handleUsable(DWORD which)
{
    const HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

// A window program has no console of its own. Started from a console (cmd,
// PowerShell), the log is printed there; started with its output sent to a
// file or a pipe, it goes there as it is; double-clicked, it goes nowhere.
void sendLogToParentConsole()
{
    if (handleUsable(STD_OUTPUT_HANDLE)) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!freopen("CONOUT$", "w", stdout)) return;
    if (!freopen("CONOUT$", "w", stderr)) return;
}

// The game reads gfx/, sfx/ and shader/ beside it, wherever it was started
// from: a shortcut or a console in another folder must still find them.
void enterGameFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    for (DWORD i = length; i > 0; i--) {
        if (path[i - 1] == L'\\' || path[i - 1] == L'/') {
            path[i - 1] = L'\0';
            SetCurrentDirectoryW(path);
            return;
        }
    }
}

// Runs before main: the C runtime is up, nothing of the game has started yet.
const bool started = (sendLogToParentConsole(), enterGameFolder(), true);

} // namespace
