// The attract loop through the stand-in: twenty seconds of an untouched title give way to
// the hall of fame, then to the best match's replay, then to the title again; a key at
// any point brings the title back at once and starts no match; with no best scores the
// title stays.
#include <cstdlib>
#include <memory>
#include <string>

#include "../long_run/bot.h"
#include "flow_driver.h"
#include "game_fixture.h"
#include "replay/match_replay.h"
#include "scores/score_store.h"
#include "shell/attract.h"
#include "temp_folder.h"

namespace {

bool drew(const char *text)
{
    for (const fake::Call &c : fake::callsNamed("DrawTextEx")) {
        if (c.text == text) return true;
    }
    return false;
}

class Attract : public GameTest {
protected:
    std::unique_ptr<testfs::DataFolder> data;

    void SetUp() override
    {
        GameTest::SetUp();
        fake::recording = true;
        useGameRandom();
        feedMatchFrom(SOURCE_LIVE, ReplayHeader{}, nullptr);
        data = std::make_unique<testfs::DataFolder>("bottlebat-attract");
        forgetBestScores();
    }
    void TearDown() override
    {
        data.reset();
        forgetBestScores();
        setOverlayMarker("");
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
