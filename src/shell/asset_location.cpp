#include "shell/asset_location.h"

#if defined(__linux__)
#include <climits>
#include <cstdlib>
#include <unistd.h>
#endif

namespace {

bool holdsAssets(const std::string &folder)
{
#if defined(__linux__)
    // One file every complete data folder has; its presence tells the folder apart.
    return access((folder + "gfx/tex_title.png").c_str(), R_OK) == 0;
#else
    (void)folder;
    return false;
#endif
}

// The folder without "..", so the log names it as a player would look for it.
std::string canonical(const std::string &folder)
{
#if defined(__linux__)
    char resolved[PATH_MAX];
    if (realpath(folder.c_str(), resolved) != nullptr) return std::string(resolved) + "/";
#endif
    return folder;
}

} // namespace

std::string findAssetFolder(const std::string &exePath)
{
    const size_t slash = exePath.rfind('/');
    if (slash == std::string::npos) return "";
    const std::string binFolder = exePath.substr(0, slash + 1);
    // The tarball: everything unpacked together. Then an installed layout: the binary in
    // PREFIX/games (or PREFIX/bin), the data in PREFIX/share/games/bottlebat.
    const std::string candidates[] = {binFolder, binFolder + "../share/games/bottlebat/"};
    for (const std::string &folder : candidates) {
        if (holdsAssets(folder)) return canonical(folder);
    }
    return "";
}

const std::string &assetFolder()
{
    static const std::string folder = [] {
#if defined(__linux__)
        char exe[PATH_MAX];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n <= 0) return std::string();
        exe[n] = '\0';
        return findAssetFolder(exe);
#else
        // Windows and the browser: the zip keeps the data beside the .exe, which is where
        // it starts, and the page's files are packed at the root of its own file system.
        return std::string();
#endif
    }();
    return folder;
}

std::string assetPath(const char *relative) { return assetFolder() + relative; }
