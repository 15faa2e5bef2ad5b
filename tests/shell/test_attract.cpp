// The attract loop through the stand-in: twenty seconds of an untouched title give way to
// the hall of fame, then to the best match's replay, then to the title again; a key at
// any point brings the title back at once and starts no match; with no best scores the
// title stays.
#include <cstdlib>
#include <string>

#include "../long_run/bot.h"
#include "flow_driver.h"
#include "game_fixture.h"
#include "replay/match_replay.h"
#include "scores/score_store.h"
#include "shell/attract.h"

namespace {

struct GameRandom {
    uint64_t state = 1;
    void seed(unsigned int s) { state = 0x9E3779B97F4A7C15ull ^ s; }
    int next(int min, int max)
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        if (max < min) return min;
        return min + static_cast<int>(state % static_cast<uint64_t>(max - min + 1));
    }
};

bool drew(const char *text)
{
    for (const fake::Call &c : fake::callsNamed("DrawTextEx")) {
        if (c.text == text) return true;
    }
    return false;
}

class Attract : public GameTest {
protected:
    std::string root, keptDataDir;
    GameRandom gameRandom;

    void SetUp() override
    {
        GameTest::SetUp();
        fake::recording = true;
        fake::onRandomSeed = [this](unsigned int s) { gameRandom.seed(s); };
        fake::randomFallback = [this](int min, int max) { return gameRandom.next(min, max); };
        feedMatchFrom(SOURCE_LIVE, ReplayHeader{}, nullptr);
        char folder[] = "/tmp/bottlebat-attract-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        root = folder;
        const char *kept = getenv("BOTTLEBAT_DATA_DIR");
        keptDataDir = kept != nullptr ? kept : "";
        setenv("BOTTLEBAT_DATA_DIR", root.c_str(), 1);
        forgetBestScores();
    }
    void TearDown() override
    {
        setenv("BOTTLEBAT_DATA_DIR", keptDataDir.c_str(), 1);
        forgetBestScores();
        setOverlayMarker("");
        const std::string command = "rm -rf '" + root + "'";
        ASSERT_EQ(system(command.c_str()), 0);
        GameTest::TearDown();
    }

    // What each drawn frame showed, from the first title after a match played by the bot.
    enum Shown { TITLE, HALL, REPLAY, OTHER };
    static Shown shown()
    {
        if (drew("HALL OF FAME")) return HALL;
        if (matchSource() == SOURCE_ATTRACT) return REPLAY;
        return screenMode == SCREEN_TITLE && matchSource() == SOURCE_LIVE ? TITLE : OTHER;
    }
};

TEST_F(Attract, AnUntouchedTitleLoopsThroughTheHallOfFameAndTheBestReplay)
{
    fake::seedRandom(5);
    Bot bot;
    bool played = false, sawGameOver = false;
    long titleFrames = 0, hallFrames = 0, replayFrames = 0, secondTitle = 0, afterKey = -1, toTitle = -1;
    int confirmsBefore = 0;
    Shown last = OTHER;
    runFlow([&](long) {
        const Shown now = shown();
        fake::calls.clear();
        if (!played) {
            // The bot plays one match and taps Z until its game over gives way to the
            // title; then it hands off.
            if (screenMode == SCREEN_GAME_OVER) sawGameOver = true;
            if (!sawGameOver || screenMode != SCREEN_TITLE) {
                bot.chooseKeys();
                return true;
            }
            played = true;
        }
        if (secondTitle == 0) fake::releaseAllKeys();
        if (now == TITLE && hallFrames == 0) titleFrames++;
        if (now == HALL) hallFrames++;
        if (now == REPLAY) replayFrames++;
        if (now == TITLE && last == REPLAY) {
            // The loop came round: now a key in the middle of the next hall of fame's replay.
            secondTitle = 1;
        }
        if (secondTitle > 0 && now == REPLAY && afterKey < 0 && ++secondTitle > 200) {
            fake::pressKey(KEY_M);
            afterKey = 0;
            confirmsBefore = confirmSounds();
            return true;
        }
        last = now;
        if (afterKey >= 0) {
            afterKey++;
            if (now != TITLE) return afterKey < 10;
            if (toTitle < 0) toTitle = afterKey;
            // Back on the title; a second more shows no match starts.
            return afterKey < 70;
        }
        return titleFrames + hallFrames + replayFrames < 200000;
    });
    ASSERT_TRUE(played);
    // The title's twenty seconds (and the game over's confirm frames before it).
    EXPECT_GE(titleFrames, ATTRACT_AFTER_FRAMES);
    EXPECT_LE(titleFrames, ATTRACT_AFTER_FRAMES + 5);
    EXPECT_GE(hallFrames, HALL_OF_FAME_FRAMES) << "the hall of fame stayed its ten seconds";
    EXPECT_GT(replayFrames, 3000) << "the best match was played again";
    ASSERT_GE(afterKey, 0) << "the loop came round to a second replay";
    EXPECT_GE(toTitle, 1);
    EXPECT_LE(toTitle, 2) << "a key brought the title back at once";
    EXPECT_EQ(screenMode, SCREEN_TITLE);
    EXPECT_EQ(matchSource(), SOURCE_LIVE);
    EXPECT_EQ(confirmSounds(), confirmsBefore) << "the key started no match";
}

TEST_F(Attract, WithNoBestScoresTheTitleStays)
{
    long frames = 0;
    bool other = false;
    runFlow([&](long) {
        other |= shown() != TITLE;
        fake::calls.clear();
        return ++frames < ATTRACT_AFTER_FRAMES + HALL_OF_FAME_FRAMES;
    });
    EXPECT_FALSE(other);
}

} // namespace
