// The best scores on disk: a live match entered with its replay and shown on the game
// over, damaged stores that are set aside and said, folders that cannot be written,
// copies of the game killed mid-write and two copies writing at once.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../long_run/bot.h"
#include "game_fixture.h"
#include "replay/match_replay.h"
#include "scores/score_file.h"
#include "scores/score_store.h"
#include "shell/match_flow.h"
#include "storage/atomic_file.h"
#include "temp_folder.h"

namespace {

std::string readAll(const std::string &path)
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

void writeAll(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

std::vector<std::string> namesIn(const std::string &folder)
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

int countStarting(const std::string &folder, const std::string &prefix)
{
    int n = 0;
    for (const std::string &name : namesIn(folder)) n += name.compare(0, prefix.size(), prefix) == 0;
    return n;
}

int scoreLines(const std::string &log)
{
    int n = 0;
    for (size_t at = 0; (at = log.find("scores: ", at)) != std::string::npos; at++) n += at == 0 || log[at - 1] == '\n';
    return n;
}

// A header as a finished match leaves it, with a few frames of nothing pressed.
ReplayHeader finished(int score, int64_t date, uint32_t seed, const char *name = "ANN")
{
    ReplayHeader h = {};
    h.seed = seed;
    h.frameCount = 4;
    h.claim = ReplayTally{score, 1, 1, 1, 0, 1};
    h.date = date;
    std::snprintf(h.platform, sizeof h.platform, "linux");
    std::snprintf(h.version, sizeof h.version, "test");
    std::snprintf(h.name, sizeof h.name, "%s", name);
    return h;
}
const uint8_t NO_KEYS[4] = {0, 0, 0, 0};

BestTable readTable(const std::string &path, BestReadStatus *status)
{
    const std::string image = readAll(path);
    BestTable t = {};
    char error[200];
    *status = decodeBestTable(image.data(), image.size(), &t, error, sizeof error);
    return t;
}

class BestStore : public GameTest {
protected:
    std::unique_ptr<testfs::DataFolder> data;
    std::string root, scores;
    std::vector<std::string> mounts;

    void SetUp() override
    {
        GameTest::SetUp();
        fake::recording = false;
        useGameRandom();
        feedMatchFrom(SOURCE_LIVE, ReplayHeader{}, nullptr);
        data = std::make_unique<testfs::DataFolder>("bottlebat-scores");
        root = data->path();
        scores = root + "/scores";
        forgetBestScores();
    }
    void TearDown() override
    {
        for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) umount(it->c_str());
        data.reset();
        forgetBestScores();
        GameTest::TearDown();
    }

    // A small tmpfs of its own at path (a full disk, or with readOnly a folder nobody can
    // write, not even root). Skips the test where mounting is not allowed.
    bool mountSmall(const std::string &path, const char *size)
    {
        mkdir(path.c_str(), 0755);
        const std::string options = std::string("size=") + size;
        if (mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
        mounts.push_back(path);
        return true;
    }
    bool makeReadOnly(const std::string &path)
    {
        return mount("tmpfs", path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

    // A good table of three matches (no replays), written before the game starts.
    void writeThree()
    {
        mkdir(scores.c_str(), 0755);
        BestTable t = {};
        for (int i = 1; i <= 3; i++) {
            BestScore e = {};
            e.tally.score = i * 1000;
            e.date = i;
            std::snprintf(e.name, sizeof e.name, "ANN");
            enterScore(t, e);
        }
        char image[BEST_FILE_MAX];
        const size_t size = encodeBestTable(t, image, sizeof image);
        writeAll(scores + "/best.txt", std::string(image, size));
    }

    // Live matches played by the seeded bot until `matches` game overs; what the
    // game-over screen drew under its heading each time.
    std::vector<std::string> playLive(int matches, unsigned long botSeed)
    {
        fake::seedRandom(botSeed);
        Bot bot;
        std::vector<std::string> notes;
        int over = 0;
        ScreenMode last = SCREEN_TITLE;
        fake::onFrameEnd = [&](long) {
            if (screenMode == SCREEN_GAME_OVER && last != SCREEN_GAME_OVER) {
                // The first game-over frame, drawn with its calls kept.
                std::string note;
                for (const fake::Call &c : fake::callsNamed("DrawTextEx")) {
                    if (c.text == "NEW BEST!" || c.text.rfind("RANK ", 0) == 0) note = c.text;
                }
                notes.push_back(note);
                if (++over == matches) throw fake::StopFlow{};
            }
            last = screenMode;
            fake::calls.clear();
            // Only the frame after play has ended is kept: the first game-over frame.
            fake::recording = screenMode == SCREEN_PLAY && gameOver == 1;
            bot.chooseKeys();
        };
        try {
            runMatchFlow();
        } catch (const fake::StopFlow &) {
        }
        fake::onFrameEnd = nullptr;
        fake::recording = false;
        return notes;
    }
};

TEST_F(BestStore, ALiveMatchIsANewBestWithItsReplayAndTheNextSaysItsRank)
{
    testing::internal::CaptureStdout();
    const std::vector<std::string> notes = playLive(3, 412);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0], "NEW BEST!") << "the first match of an empty table is the best";
    const BestTable &t = bestScores();
    ASSERT_EQ(t.count, 3);
    // The second and third say where they stand, whatever it is.
    for (int m = 1; m < 3; m++) {
        EXPECT_TRUE(notes[m] == "NEW BEST!" || notes[m].rfind("RANK ", 0) == 0) << notes[m];
    }
    EXPECT_NE(log.find("is best score number 1"), std::string::npos) << log;
    BestReadStatus status;
    const BestTable onDisk = readTable(scores + "/best.txt", &status);
    ASSERT_EQ(status, BEST_READ_OK);
    ASSERT_EQ(onDisk.count, 3);
    for (int i = 1; i < 3; i++) EXPECT_GE(onDisk.entries[i - 1].tally.score, onDisk.entries[i].tally.score);
    EXPECT_EQ(countStarting(scores, "best-"), 3) << "one replay per kept match";

    // A fresh start checks every replay: all three hold.
    forgetBestScores();
    loadBestScores(true);
    ASSERT_EQ(bestScores().count, 3);
    for (int i = 0; i < 3; i++) EXPECT_TRUE(bestScores().entries[i].replayHolds) << i;
    // And the carried state of the run is as before the checks: the next match still has
    // its instructions, if the run had not seen them.
    instructionsSeen = 0;
    forgetBestScores();
    loadBestScores(true);
    EXPECT_EQ(instructionsSeen, 0);
}

// Damaged stores, each met at start-up: said in the log and on the title, the damaged
// file set aside whole, and what could be read kept.
TEST_F(BestStore, ADamagedTableIsSetAsideSaidAndTheGameGoesOn)
{
    writeThree();
    const std::string good = readAll(scores + "/best.txt");
    const std::pair<const char *, std::string> cases[] = {
        {"truncated", good.substr(0, good.size() - 7)},
        {"garbage", std::string(300, '\xee')},
        {"other version", "bottlebat best scores 2\n1 1 1 1 1 1 1 ANN -\ncrc 00000000\n"},
        {"empty", ""},
    };
    for (const auto &c : cases) {
        const std::string cmd = "rm -f '" + scores + "'/best.txt*";
        ASSERT_EQ(system(cmd.c_str()), 0);
        writeAll(scores + "/best.txt", c.second);
        forgetBestScores();
        testing::internal::CaptureStdout();
        loadBestScores(true);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(bestScores().count, 0) << c.first;
        EXPECT_NE(log.find("set aside as"), std::string::npos) << c.first << ": " << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << c.first << ": one line";
        EXPECT_STRNE(bestScoresNotice(), "") << c.first << ": the title says so too";
        // The damaged file is kept, byte for byte, beside the folder's new start.
        std::string aside;
        for (const std::string &name : namesIn(scores)) {
            if (name.rfind("best.txt.broken-", 0) == 0) aside = name;
        }
        ASSERT_NE(aside, "") << c.first;
        EXPECT_EQ(readAll(scores + "/" + aside), c.second) << c.first;
        EXPECT_EQ(readAll(scores + "/best.txt"), "<missing>") << c.first;

        // Play goes on: the next match starts a new table.
        EXPECT_EQ(recordBestScore(finished(10, 100, 1), NO_KEYS), 1) << c.first;
        BestReadStatus status;
        EXPECT_EQ(readTable(scores + "/best.txt", &status).count, 1) << c.first;
        EXPECT_EQ(status, BEST_READ_OK);
    }
}

TEST_F(BestStore, AnEntryWhoseReplayDoesNotHoldKeepsItsPlaceWithoutIt)
{
    playLive(2, 413);
    ASSERT_EQ(bestScores().count, 2);
    const BestScore best = bestScores().entries[0];
    const BestScore second = bestScores().entries[1];
    // The best one's replay scribbled on (still a replay file, of another score), the
    // second's gone.
    std::string image = readAll(scores + "/" + best.replay);
    ASSERT_GT(image.size(), 40u);
    const std::string forged = readAll(scores + "/" + second.replay);
    writeAll(scores + "/" + best.replay, forged);
    ASSERT_EQ(unlink((scores + "/" + second.replay).c_str()), 0);

    forgetBestScores();
    testing::internal::CaptureStdout();
    loadBestScores(true);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_EQ(bestScores().count, 2) << "nothing dropped";
    EXPECT_EQ(bestScores().entries[0].tally.score, best.tally.score);
    EXPECT_FALSE(bestScores().entries[0].replayHolds);
    EXPECT_FALSE(bestScores().entries[1].replayHolds);
    char path[1100];
    EXPECT_FALSE(bestReplayPath(bestScores().entries[0], path, sizeof path));
    // One line each (the rules' own diagnostics may come between, as the matches play again).
    EXPECT_EQ(scoreLines(log), 2) << log;
    EXPECT_NE(log.find("keeps its place without its replay"), std::string::npos) << log;
}

TEST_F(BestStore, AReadOnlyFolderKeepsTheTableAndSaysOnceThatScoresCannotBeSaved)
{
    if (!mountSmall(scores, "64k")) GTEST_SKIP() << "cannot mount a tmpfs here";
    writeThree();
    const std::string before = readAll(scores + "/best.txt");
    if (!makeReadOnly(scores)) GTEST_SKIP() << "cannot remount read-only";
    testing::internal::CaptureStdout();
    loadBestScores(true);
    const int first = recordBestScore(finished(5000, 10, 1), NO_KEYS);
    const int second = recordBestScore(finished(4000, 11, 2), NO_KEYS);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(bestScores().count, 5) << "the three read, and the two of this run in memory";
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("cannot be saved"), std::string::npos) << log;
    EXPECT_EQ(readAll(scores + "/best.txt"), before);
}

TEST_F(BestStore, AFullDiskKeepsTheOldTableWholeAndSaysOnce)
{
    if (!mountSmall(scores, "32k")) GTEST_SKIP() << "cannot mount a tmpfs here";
    writeThree();
    const std::string before = readAll(scores + "/best.txt");
    // Fill what is left of the disk.
    {
        FILE *f = fopen((scores + "/filler").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string block(4096, 'x');
        while (fwrite(block.data(), 1, block.size(), f) == block.size() && fflush(f) == 0) {
        }
        fclose(f);
    }
    testing::internal::CaptureStdout();
    loadBestScores(true);
    EXPECT_EQ(recordBestScore(finished(5000, 10, 1), NO_KEYS), 1);
    EXPECT_EQ(recordBestScore(finished(6000, 11, 2), NO_KEYS), 1);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("cannot be saved"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << "two replays not kept, and the table once:\n" << log;
    EXPECT_EQ(readAll(scores + "/best.txt"), before);
    EXPECT_EQ(countStarting(scores, "best.txt.tmp"), 0) << "no half-written temporary left behind";
    EXPECT_EQ(bestScores().count, 5);
}

// A copy of the game killed at random moments while it writes the table, 200 times, a
// new copy started each time: the table always reads, and every match a copy said it
// kept is still there (unless ten better ones have come since).
TEST_F(BestStore, KilledWhileWritingTheTableNeverBreaksItNorLosesAMatch)
{
    struct Kept {
        int score;
        int64_t date;
    };
    std::vector<Kept> kept;
    int next = 1;
    int caughtMidWrite = 0;
    int orphansSoFar = 0;
    for (int kill = 0; kill < 200; kill++) {
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        const int from = next;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeEnds[0]);
            forgetBestScores();
            loadBestScores(false);
            for (int n = from;; n++) {
                // Scores climb, so each new match is a new best and the table is rewritten.
                if (recordBestScore(finished(n * 10, n, static_cast<uint32_t>(n)), NO_KEYS) != 1) _exit(3);
                if (write(pipeEnds[1], &n, sizeof n) != sizeof n) _exit(4);
            }
        }
        close(pipeEnds[1]);
        // Once the copy has kept its first match (however slow the machine), a different
        // moment each time: from at once to a few writes on.
        pollfd first = {pipeEnds[0], POLLIN, 0};
        ASSERT_EQ(poll(&first, 1, 120000), 1) << "the copy kept nothing in two minutes";
        usleep(static_cast<useconds_t>((kill * 7919) % 20000));
        ::kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
        int n;
        while (read(pipeEnds[0], &n, sizeof n) == sizeof n) {
            kept.push_back(Kept{n * 10, n});
            next = n + 1;
        }
        close(pipeEnds[0]);
        // A match written but not yet said may be in the table: the next copy goes on above it.
        next += 1;

        BestReadStatus readStatus;
        const BestTable t = readTable(scores + "/best.txt", &readStatus);
        if (kept.empty()) continue;
        ASSERT_EQ(readStatus, BEST_READ_OK) << "after kill " << kill;
        for (const Kept &k : kept) {
            bool found = false;
            int better = 0;
            for (int i = 0; i < t.count; i++) {
                found = found || (t.entries[i].tally.score == k.score && t.entries[i].date == k.date);
                better += t.entries[i].tally.score > k.score;
            }
            ASSERT_TRUE(found || better >= BEST_SCORES) << "after kill " << kill << ", the match of " << k.score
                                                        << " is lost";
        }
        // Caught inside a write: a temporary file left, or a replay written whose table was not.
        const int orphans = countStarting(scores, "best-") - t.count;
        caughtMidWrite += countStarting(scores, "best.txt.tmp-") > 0 || orphans > orphansSoFar;
        orphansSoFar = orphans;
        const std::string sweep = "rm -f '" + scores + "'/best.txt.tmp-*";
        ASSERT_EQ(system(sweep.c_str()), 0);
    }
    std::printf("200 kills: %zu matches said kept, %d kills left a write unfinished\n", kept.size(), caughtMidWrite);
    EXPECT_GE(kept.size(), 200u) << "every copy kept a match before it was killed";
    EXPECT_GT(caughtMidWrite, 0) << "no kill ever landed inside a write";
}

// Two copies of the game at once, each finishing fifteen matches as fast as it can: the
// table holds the ten best of all thirty.
TEST_F(BestStore, TwoCopiesWritingAtOnceLoseNothingOfEachOther)
{
    pid_t children[2];
    for (int copy = 0; copy < 2; copy++) {
        children[copy] = fork();
        ASSERT_GE(children[copy], 0);
        if (children[copy] == 0) {
            forgetBestScores();
            loadBestScores(false);
            for (int i = 0; i < 15; i++) {
                const int n = i * 2 + copy;
                recordBestScore(finished(1000 + n, 1000 + n, static_cast<uint32_t>(n), copy ? "BOB" : "ANN"),
                                NO_KEYS);
            }
            _exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    BestReadStatus status;
    const BestTable t = readTable(scores + "/best.txt", &status);
    ASSERT_EQ(status, BEST_READ_OK);
    ASSERT_EQ(t.count, BEST_SCORES);
    for (int i = 0; i < BEST_SCORES; i++) EXPECT_EQ(t.entries[i].tally.score, 1029 - i) << i;
    // Exactly the replays of the ten are left.
    EXPECT_EQ(countStarting(scores, "best-"), BEST_SCORES);
}

} // namespace
