// The settings screen from the title: every line changes what it says and is kept in
// settings.ini at once, the best scores are cleared only when asked twice, no step of the
// rules runs while it is up, and the key that closes it does not start a match.
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "flow_driver.h"
#include "game_fixture.h"
#include "replay/match_replay.h"
#include "scores/score_store.h"
#include "settings/settings_store.h"
#include "shell/about.h"
#include "shell/pause.h"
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

class SettingsScreen : public GameTest {
protected:
    std::unique_ptr<testfs::DataFolder> data;

    void SetUp() override
    {
        GameTest::SetUp();
        fake::recording = false;
        feedMatchFrom(SOURCE_LIVE, ReplayHeader{}, nullptr);
        data = std::make_unique<testfs::DataFolder>("bottlebat-settings-screen");
        loadSettings();
        forgetBestScores();
        setVolume(10, false);
    }
    void TearDown() override
    {
        data.reset();
        loadSettings();
        forgetBestScores();
        setReducedMotion(false);
        // The screen went fullscreen, and the window keeps the filter it last scaled with:
        // one shaded frame at the game's own size puts it back for the tests after.
        fake::reset();
        drawSceneShaded();
        GameTest::TearDown();
    }
};

TEST_F(SettingsScreen, EveryLineIsKeptAndTheClosingKeyStartsNoMatch)
{
    // One best score to clear.
    ReplayHeader h = {};
    h.frameCount = 1;
    h.date = 5;
    h.claim.score = 700;
    const uint8_t frame[1] = {0};
    ASSERT_EQ(recordBestScore(h, frame), 1);

    // What the player does, one entry per drawn frame once the title is up.
    const std::vector<std::function<void()>> script = {
        [] { fake::pressKey(KEY_S); },
        [] { fake::pressKey(KEY_BACKSPACE); }, [] { fake::pressKey(KEY_BACKSPACE); },
        [] { fake::pressKey(KEY_BACKSPACE); }, [] { fake::pressKey(KEY_BACKSPACE); },
        [] { fake::pressKey(KEY_BACKSPACE); }, [] { fake::pressKey(KEY_BACKSPACE); },
        [] { fake::pressKey(KEY_BACKSPACE); }, [] { fake::pressKey(KEY_BACKSPACE); },
        [] { fake::pressKey(KEY_BACKSPACE); }, [] { fake::pressKey(KEY_BACKSPACE); },
        [] { fake::pressKey(KEY_BACKSPACE); }, [] { fake::pressKey(KEY_BACKSPACE); },
        [] { fake::pressKey(KEY_Z); },
        [] { fake::pressKey(KEY_O); },
        [] { fake::pressKey(KEY_E); },
        [] { fake::pressKey(KEY_DOWN); },
        [] { fake::pressKey(KEY_LEFT); },
        [] { fake::pressKey(KEY_LEFT); },
        [] { fake::pressKey(KEY_LEFT); },
        [] { fake::pressKey(KEY_DOWN); },
        [] { fake::pressKey(KEY_ENTER); }, // fullscreen on
        [] { fake::pressKey(KEY_DOWN); },
        [] { fake::pressKey(KEY_RIGHT); }, // reduced motion on
        [] { fake::pressKey(KEY_DOWN); },
        [] { fake::pressKey(KEY_ENTER); }, // online, with no board named: stays off, says where
        [] { fake::pressKey(KEY_DOWN); },
        [] { fake::pressKey(KEY_ENTER); }, // asked once: nothing cleared yet
        [] {},
        [] { fake::pressKey(KEY_ENTER); }, // and again
        [] { fake::pressKey(KEY_DOWN); },
        [] {
            fake::pressKey(KEY_Z);
            fake::setKey(KEY_Z, true);
        },
        [] {}, [] {}, [] {},
        [] { fake::setKey(KEY_Z, false); },
    };
    size_t next = 0;
    long titleFrames = 0;
    uint32_t stepsAtOpen = 0;
    bool sawPanel = false, stepsWhileOpen = false, sawBoardHint = false;
    // The version, in the panel's bottom left corner, below the line of keys; gone with the panel.
    const std::string version = std::string("VERSION ") + gameVersion();
    bool versionBelowKeys = false, versionAfterClose = false;
    int clearedAfterOneAsk = -1;
    const std::string nameBefore = currentSettings().name;
    std::string nameAtOpen;
    runFlow([&](long) {
        float keysBottom = -1.0f;
        const fake::Call *versionCall = nullptr;
        // Kept for the whole frame: versionCall points into it.
        const std::vector<fake::Call> texts = fake::callsNamed("DrawTextEx");
        for (const fake::Call &c : texts) {
            sawPanel |= c.text == "SETTINGS";
            sawBoardHint |= c.text == "ONLINE: SET BOARD IN SETTINGS.INI";
            if (c.text.rfind("UP DOWN CHOOSE", 0) == 0) keysBottom = c.f[1] + c.f[2];
            if (c.text == version) versionCall = &c;
        }
        if (versionCall != nullptr && keysBottom >= 0.0f) {
            const float bottom = versionCall->f[1] + versionCall->f[2];
            versionBelowKeys |= versionCall->f[1] >= keysBottom && bottom <= static_cast<float>(fake::renderHeight) &&
                                versionCall->f[0] < static_cast<float>(fake::renderWidth) / 4.0f;
        }
        if (next >= script.size()) versionAfterClose |= versionCall != nullptr;
        fake::calls.clear();
        fake::recording = true;
        if (next == 1) {
            stepsAtOpen = matchSteps();
            nameAtOpen = currentSettings().name;
        }
        if (next > 1 && next < script.size()) stepsWhileOpen |= matchSteps() != stepsAtOpen;
        if (next == 29) clearedAfterOneAsk = bestScores().count;
        if (next < script.size()) {
            script[next++]();
            return true;
        }
        // A second and more of title after the screen closed, with nothing pressed.
        return screenMode == SCREEN_TITLE && ++titleFrames < 120;
    });
    EXPECT_TRUE(sawPanel);
    EXPECT_EQ(nameAtOpen, nameBefore) << "the S that opened the screen was typed into the name";
    EXPECT_TRUE(versionBelowKeys) << version << " in the bottom left corner, clear of the keys";
    EXPECT_FALSE(versionAfterClose) << "the version stays on the title";
    EXPECT_FALSE(stepsWhileOpen) << "the rules stood still under the settings";
    EXPECT_EQ(screenMode, SCREEN_TITLE) << "closing with Z did not start a match";
    EXPECT_EQ(titleFrames, 120);
    EXPECT_EQ(confirmSounds(), 0);
    EXPECT_EQ(clearedAfterOneAsk, 1) << "one Enter only asks";
    EXPECT_EQ(bestScores().count, 0);

    const Settings &s = currentSettings();
    EXPECT_STREQ(s.name, "ZOE");
    EXPECT_EQ(s.volume, 7);
    EXPECT_TRUE(s.fullscreen);
    EXPECT_TRUE(fake::fullscreen);
    EXPECT_TRUE(s.reducedMotion);
    EXPECT_TRUE(sawBoardHint) << "online asked for with no board says where to give one";
    EXPECT_FALSE(s.online);
    // All of it in the file, for the next start.
    const std::string file = readAll(settingsPath());
    for (const char *line : {"name = ZOE\n", "volume = 7\n", "fullscreen = yes\n", "reduced_motion = yes\n", "online = no\n"}) {
        EXPECT_NE(file.find(line), std::string::npos) << line << " in:\n" << file;
    }
    EXPECT_NE(readAll(*data / "scores/best.txt").find("bottlebat best scores 1\ncrc "), std::string::npos);
}

} // namespace
