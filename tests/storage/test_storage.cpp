// What the game keeps on disk: where it goes on each kind of set-up, that a write is
// whole or absent however it is interrupted, and that the recent replays stay twenty.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "replay/replay_store.h"
#include "storage/atomic_file.h"
#include "storage/data_folder.h"
#include "temp_folder.h"

namespace {

// A fresh folder per test, removed after; the environment the game reads is put back.
class Storage : public ::testing::Test {
protected:
    testfs::TempFolder folder{"bottlebat-storage"};
    const std::string root = folder.path();
    testfs::ScopedEnvironment environment;

    void SetUp() override
    {
        for (const char *name : {"BOTTLEBAT_DATA_DIR", "XDG_DATA_HOME", "HOME"}) environment.keep(name);
    }

    static std::string readAll(const std::string &path)
    {
        FILE *f = fopen(path.c_str(), "rb");
        if (f == nullptr) return "<missing>";
        std::string text;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        fclose(f);
        return text;
    }

    static std::vector<std::string> namesIn(const std::string &folder)
    {
        std::vector<std::string> names;
        DIR *dir = opendir(folder.c_str());
        if (dir == nullptr) return names;
        while (dirent *entry = readdir(dir)) {
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        }
        closedir(dir);
        return names;
    }
};

TEST_F(Storage, TheDataFolderFollowsTheVariablesInOrderAndIsMade)
{
    struct Case {
        const char *dataDir, *xdg, *home;
        std::string want; // "" : no folder
    };
    const Case cases[] = {
        {"/chosen", "/xdg", "/home", "/chosen"},
        {nullptr, "/xdg", "/home", "/xdg/bottlebat"},
        {nullptr, "relative/xdg", "/home", "/home/.local/share/bottlebat"}, // a relative XDG path is ignored
        {nullptr, nullptr, "/home", "/home/.local/share/bottlebat"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Case &c : cases) {
        unsetenv("BOTTLEBAT_DATA_DIR");
        unsetenv("XDG_DATA_HOME");
        unsetenv("HOME");
        // Every path is inside this test's folder.
        if (c.dataDir) setenv("BOTTLEBAT_DATA_DIR", (root + c.dataDir).c_str(), 1);
        if (c.xdg) setenv("XDG_DATA_HOME", c.xdg[0] == '/' ? (root + c.xdg).c_str() : c.xdg, 1);
        if (c.home) setenv("HOME", (root + c.home).c_str(), 1);
        char path[1024], error[256] = "";
        const bool found = dataFolder(path, sizeof path, error, sizeof error);
        if (c.want.empty()) {
            EXPECT_FALSE(found);
            EXPECT_NE(std::string(error).find("HOME"), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(found) << error;
        EXPECT_EQ(std::string(path), root + c.want);
        struct stat st;
        EXPECT_EQ(stat(path, &st), 0) << "made, parents and all";
    }
}

TEST_F(Storage, AFolderThatCannotBeMadeIsSaidNotFailedOn)
{
    // A file where the folder should be.
    const std::string blocker = root + "/blocker";
    FILE *f = fopen(blocker.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    setenv("BOTTLEBAT_DATA_DIR", (blocker + "/bottlebat").c_str(), 1);
    char path[1024], error[256] = "";
    EXPECT_FALSE(dataFolder(path, sizeof path, error, sizeof error));
    EXPECT_NE(std::string(error).find("cannot make the folder"), std::string::npos) << error;

    // A write into a folder that is not there leaves nothing behind and says why.
    const uint8_t data[] = {1, 2, 3};
    EXPECT_FALSE(writeFileAtomically((root + "/none/file").c_str(), data, sizeof data, error, sizeof error));
    EXPECT_NE(std::string(error).find("cannot write"), std::string::npos) << error;
}

TEST_F(Storage, ReadingStopsAtItsCap)
{
    const std::string path = root + "/file";
    std::string content(100, 'x');
    char error[256];
    ASSERT_TRUE(writeFileAtomically(path.c_str(), reinterpret_cast<const uint8_t *>(content.data()), content.size(),
                                    error, sizeof error));
    uint8_t buffer[100];
    size_t size = 0;
    EXPECT_TRUE(readWholeFile(path.c_str(), buffer, 100, &size, error, sizeof error));
    EXPECT_EQ(size, 100u);
    EXPECT_FALSE(readWholeFile(path.c_str(), buffer, 99, &size, error, sizeof error));
    EXPECT_NE(std::string(error).find("larger than 99 bytes"), std::string::npos) << error;
    EXPECT_FALSE(readWholeFile((root + "/missing").c_str(), buffer, 100, &size, error, sizeof error));
    EXPECT_EQ(namesIn(root), std::vector<std::string>{"file"}) << "no temporary file is left behind";
}

// A writer killed at random moments while it rewrites one file again and again, each
// time whole with one of two contents: the file is always one of the two, never a mix,
// never short, never missing.
TEST_F(Storage, AWriteKilledAtAnyMomentLeavesTheOldFileOrTheNew)
{
    const std::string path = root + "/table";
    const std::string a(64 * 1024, 'a'), b(48 * 1024, 'b');
    char error[256];
    ASSERT_TRUE(writeFileAtomically(path.c_str(), reinterpret_cast<const uint8_t *>(a.data()), a.size(), error,
                                    sizeof error));
    int sawA = 0, sawB = 0;
    for (int kill = 0; kill < 200; kill++) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (long i = 0;; i++) {
                const std::string &next = (i % 2 == 0) ? b : a;
                char why[256];
                writeFileAtomically(path.c_str(), reinterpret_cast<const uint8_t *>(next.data()), next.size(), why,
                                    sizeof why);
            }
        }
        // A different moment each time: from at once to a few writes in.
        usleep(static_cast<useconds_t>((kill * 7919) % 4000));
        ::kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        const std::string now = readAll(path);
        ASSERT_TRUE(now == a || now == b) << "after kill " << kill << ": " << now.size() << " bytes";
        (now == a ? sawA : sawB)++;
    }
    // Both contents were caught at some kill: the writer really was interrupted mid-stream.
    EXPECT_GT(sawA, 0);
    EXPECT_GT(sawB, 0);
}

TEST_F(Storage, RecentReplaysStayTwentyAndTheOldestGoesFirst)
{
    setenv("BOTTLEBAT_DATA_DIR", root.c_str(), 1);
    ReplayHeader header = {};
    header.frameCount = 3;
    const uint8_t frames[3] = {0, 1, 1};
    std::vector<std::string> order;
    for (int match = 0; match < RECENT_REPLAYS + 3; match++) {
        header.seed = static_cast<uint32_t>(match);
        ASSERT_TRUE(saveRecentReplay(header, frames));
        order.push_back(lastSavedReplayPath());
        // Slot ages come from the files' times: make each write visibly later than the last.
        struct stat st;
        ASSERT_EQ(stat(order.back().c_str(), &st), 0);
        const std::string touch = "touch -d @" + std::to_string(1000000 + match) + " '" + order.back() + "'";
        ASSERT_EQ(system(touch.c_str()), 0);
    }
    EXPECT_EQ(namesIn(root + "/replays").size(), static_cast<size_t>(RECENT_REPLAYS));
    // The 21st match took the first match's slot, the 22nd the second's.
    EXPECT_EQ(order[RECENT_REPLAYS], order[0]);
    EXPECT_EQ(order[RECENT_REPLAYS + 1], order[1]);
    ReplayHeader back;
    uint8_t read[REPLAY_MAX_FRAMES];
    char error[512];
    // Written with a rules fingerprint of 0, these read as other rules, header filled all the same.
    EXPECT_EQ(loadReplayFile(order[0].c_str(), &back, read, error, sizeof error), REPLAY_READ_OTHER_RULES);
    EXPECT_EQ(back.seed, static_cast<uint32_t>(RECENT_REPLAYS)) << "the slot holds the 21st match";
}

} // namespace
