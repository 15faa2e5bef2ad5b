#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "replay/verify.h"
#include "replay/watch.h"
#include "shell/about.h"
#include "shell/assets.h"
#include "shell/match_flow.h"
#include "scores/board_sender.h"
#include "scores/score_store.h"
#include "settings/settings_store.h"

namespace {

void printUsage(FILE *to)
{
    std::fprintf(to, "usage: bottlebat                 play\n"
                     "       bottlebat --version       print the version\n"
                     "       bottlebat --replay FILE   watch a replay (.bbr) in the window\n"
                     "       bottlebat --verify FILE   play a replay with no window and check its claim:\n"
                     "                                 one JSON line; exit 0 holds, 1 does not, 2 unreadable\n");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--verify") == 0) return verifyReplayFile(argv[2]);
    // Leaving through exit, not a return: in the browser main has long handed its frames
    // over to the page by the time a watched replay ends, and only an exit tells the page.
    if (argc == 3 && std::strcmp(argv[1], "--replay") == 0) std::exit(watchReplayFile(argv[2]));
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        printUsage(stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("bottlebat %s\n", gameVersion());
        return 0;
    }
    if (argc != 1) {
        printUsage(stderr);
        return 2;
    }
    loadSettings();
    // Each best score's replay is played again, with no window, before the window opens.
    loadBestScores(true);
    // What an earlier run left for the world leaderboard goes now, in the background.
    startBoardSender();
    startUp();
    applySettings();
    runMatchFlow();
}
