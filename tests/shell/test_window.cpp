/*
 * Checks how the game sizes its window and draws each frame, by reading back the calls the fake
 * graphics layer records. The two helpers filter that log: passes() keeps the frame's structure
 * and worldCalls() keeps what the camera drew. playScreenWithDrinks puts the game in play at a
 * chosen drunk level. The tests set the fake render or monitor size before drawing. Frames that
 * scale or shade the picture return the window to its own size and sampling before the next case.
 */
#include "flow_driver.h"
#include "game_fixture.h"

#include "shell/frame_step.h"
#include "shell/window.h"

namespace {

// The frame's structure: passes, clears, filters and the copies of the picture.
std::vector<std::string> passes()
{
    std::vector<std::string> out;
    for (const fake::Call &c : fake::calls) {
        // A texture draw only counts when it copies sceneTarget, so sprites and text drawn
        // straight to the window stay out of the list.
        if (c.fn == "BeginDrawing" || c.fn == "EndDrawing" || c.fn == "BeginTextureMode" ||
            c.fn == "EndTextureMode" || c.fn == "BeginShaderMode" || c.fn == "EndShaderMode" ||
            c.fn == "ClearBackground" || c.fn == "SetTextureFilter" || c.fn == "ToggleBorderlessWindowed" ||
            ((c.fn == "DrawTextureRec" || c.fn == "DrawTexturePro") && c.id == sceneTarget.texture.id)) {
            out.push_back(c.fn);
        }
    }
    return out;
}

// What the room itself drew: every call between the camera's begin and end.
std::vector<std::string> worldCalls()
{
    std::vector<std::string> out;
    bool inside = false;
    for (const fake::Call &c : fake::calls) {
        // EndMode2D is checked before the push and BeginMode2D after it, so neither marker lands
        // in the list, only the calls between them.
        if (c.fn == "EndMode2D") inside = false;
        if (inside) out.push_back(c.fn + " " + c.text + " " + std::to_string(c.f[0]) + "," + std::to_string(c.f[1]));
        if (c.fn == "BeginMode2D") inside = true;
    }
    return out;
}

void playScreenWithDrinks(int level)
{
    screenMode = SCREEN_PLAY;
    drunkLevel = level;
    // The batter is spawned only while batter is -1, so calling this again in one test changes the
    // drunk level without adding a second entity.
    if (batter == -1) batter = spawnEntity(112, 568, 0, 0, 0, 0, 0);
}

} // namespace

using Window = GameTest;

TEST_F(Window, LetterboxIsTheLargestCentredFourByThree)
{
    // Each expected box is the largest 4:3 that fits, centred. For 1366 x 768 the height limits:
    // 768 * 4 / 3 = 1024 wide, x = (1366 - 1024) / 2 = 171. For 900 x 1600 the width limits: 675
    // high, y = (1600 - 675) / 2 = 462.5, kept as 462. For 1281 x 961, 1281 * 3 / 4 = 960.75
    // becomes 960.
    const struct {
        int w, h;
        Rectangle box;
    } cases[] = {
        {1280, 960, {0, 0, 1280, 960}},    {1366, 768, {171, 0, 1024, 768}}, {1024, 768, {0, 0, 1024, 768}},
        {1920, 1080, {240, 0, 1440, 1080}}, {2560, 1440, {320, 0, 1920, 1440}}, {800, 600, {0, 0, 800, 600}},
        {900, 1600, {0, 462, 900, 675}},   {2560, 1920, {0, 0, 2560, 1920}}, {1281, 961, {0, 0, 1281, 960}},
    };
    for (const auto &c : cases) {
        const Rectangle r = letterboxFor(c.w, c.h);
        EXPECT_EQ(r.x, c.box.x) << c.w << "x" << c.h;
        EXPECT_EQ(r.y, c.box.y) << c.w << "x" << c.h;
        EXPECT_EQ(r.width, c.box.width) << c.w << "x" << c.h;
        EXPECT_EQ(r.height, c.box.height) << c.w << "x" << c.h;
    }
}

TEST_F(Window, WindowSizePrefersWholeFractionsOfThePicture)
{
    // Most expected sizes are 1280 x 960 scaled by 7/8, 4/5, 3/4 or 5/8, whichever fits the room.
    // A 300 x 200 room, too small for those, gets 266 x 200: 4:3 from the height, 266.67 rounded
    // down.
    const struct {
        int roomW, roomH, w, h;
    } cases[] = {
        {1920, 1000, 1280, 960}, {1280, 960, 1280, 960}, {1366, 688, 800, 600}, {1366, 728, 960, 720},
        {1440, 820, 1024, 768},  {1280, 900, 1120, 840}, {1536, 784, 1024, 768}, {300, 200, 266, 200},
    };
    for (const auto &c : cases) {
        int w = 0, h = 0;
        chooseWindowSize(c.roomW, c.roomH, &w, &h);
        EXPECT_EQ(w, c.w) << c.roomW << "x" << c.roomH;
        EXPECT_EQ(h, c.h) << c.roomW << "x" << c.roomH;
    }
}

TEST_F(Window, SmallMonitorOpensASmallerCentredWindow)
{
    fake::monitorWidth = 1366;
    fake::monitorHeight = 768;
    openWindow();
    const fake::Call size = fake::callsNamed("SetWindowSize").at(0);
    EXPECT_EQ(size.f[0], 800.0f);
    EXPECT_EQ(size.f[1], 600.0f);
    const fake::Call place = fake::callsNamed("SetWindowPosition").at(0);
    EXPECT_GE(place.f[0], 0.0f);
    EXPECT_GE(place.f[1], 0.0f);
    EXPECT_LE(place.f[0] + 800.0f, 1366.0f);
    EXPECT_LE(place.f[1] + 600.0f, 768.0f);
    EXPECT_EQ(fake::callsNamed("SetWindowState").at(0).f[0], static_cast<float>(FLAG_WINDOW_RESIZABLE));

    fake::reset();
    openWindow();
    EXPECT_TRUE(fake::callsNamed("SetWindowSize").empty()) << "a large monitor keeps 1280 x 960";
}

TEST_F(Window, AtTheGamesOwnSizeTheFrameIsDrawnStraightToTheWindow)
{
    // At level 0 on the native size nothing goes through a texture. At level 4 the shaded draw
    // renders to the texture and copies it once through the shader.
    playScreenWithDrinks(0);
    drawScene();
    EXPECT_EQ(passes(), (std::vector<std::string>{"BeginDrawing", "EndDrawing"}));
    fake::calls.clear();
    playScreenWithDrinks(4);
    drawSceneShaded();
    EXPECT_EQ(passes(), (std::vector<std::string>{"BeginTextureMode", "EndTextureMode", "BeginDrawing",
                                                  "BeginShaderMode", "DrawTextureRec", "EndShaderMode", "EndDrawing"}));
}

TEST_F(Window, AnyOtherSizeShowsTheSamePictureLetterboxedInOnePass)
{
    playScreenWithDrinks(0);
    drawScene();
    const std::vector<std::string> native = worldCalls();

    const struct {
        int w, h;
        float x, y, width, height;
        bool blended;
    } cases[] = {
        {1366, 768, 171, 0, 1024, 768, true},
        {2560, 1920, 0, 0, 2560, 1920, false},
        {900, 1600, 0, 462, 900, 675, true},
    };
    for (const auto &c : cases) {
        fake::calls.clear();
        fake::renderWidth = c.w;
        fake::renderHeight = c.h;
        // The shake counter is cleared so the camera is not offset, and the world calls can then
        // match the native capture exactly.
        shakeFrames = 0;
        drawScene();
        EXPECT_EQ(worldCalls(), native) << "the room is drawn exactly as at 1280 x 960";
        std::vector<std::string> expected = {"BeginTextureMode", "EndTextureMode", "BeginDrawing", "ClearBackground"};
        // Bilinear filtering appears only for scales that are not whole: 1024 / 1280 = 0.8 and 900
        // / 1280 is about 0.70, while 2560 / 1280 = 2 stays point-sampled.
        if (c.blended) expected.push_back("SetTextureFilter");
        expected.insert(expected.end(), {"DrawTexturePro", "EndDrawing"});
        EXPECT_EQ(passes(), expected) << c.w << "x" << c.h;
        const fake::Call copy = fake::callsNamed("DrawTexturePro").back();
        EXPECT_EQ(copy.f[2], 1280.0f);
        // Render textures are stored upside down in raylib, so the negative source height flips
        // the copy.
        EXPECT_EQ(copy.f[3], -960.0f) << "turned right way up";
        EXPECT_EQ(copy.f[4], c.x);
        EXPECT_EQ(copy.f[5], c.y);
        EXPECT_EQ(copy.f[6], c.width);
        EXPECT_EQ(copy.f[7], c.height);
        const std::vector<fake::Call> clears = fake::callsNamed("ClearBackground");
        EXPECT_EQ(clears.at(0).color.r + clears.at(0).color.g + clears.at(0).color.b, 0) << "black bars";
        if (c.blended) {
            EXPECT_EQ(fake::callsNamed("SetTextureFilter").at(0).f[0], TEXTURE_FILTER_BILINEAR);
        }
        // Back to pixel-exact sampling for the next size.
        fake::renderWidth = 1280;
        fake::renderHeight = 960;
        playScreenWithDrinks(4);
        drawSceneShaded();
        playScreenWithDrinks(0);
    }

    // Drunk and scaled: still one copy, through the shader.
    fake::calls.clear();
    // 1080 / 960 = 1.125, not whole, so the filter is set inside the shader pass before the single
    // copy.
    fake::renderWidth = 1920;
    fake::renderHeight = 1080;
    playScreenWithDrinks(6);
    drawSceneShaded();
    EXPECT_EQ(passes(), (std::vector<std::string>{"BeginTextureMode", "EndTextureMode", "BeginDrawing",
                                                  "ClearBackground", "BeginShaderMode", "SetTextureFilter",
                                                  "DrawTexturePro", "EndShaderMode", "EndDrawing"}));
}

TEST_F(Window, F11AndAltEnterToggleFullscreenBetweenFrames)
{
    fake::monitorWidth = 2560;
    fake::monitorHeight = 1920;
    screenMode = SCREEN_TITLE;
    fake::pressKey(KEY_F11);
    drawScene();
    EXPECT_TRUE(fake::fullscreen);
    fake::calls.clear();
    drawScene();
    // The key press is handled before the frame's picture is drawn. The frame after the toggle is
    // the first one drawn at the monitor's 2560 width, twice 1280.
    EXPECT_EQ(fake::callsNamed("DrawTexturePro").back().f[6], 2560.0f) << "exactly twice the size";

    // Enter alone is not a window key; with Alt held it is.
    fake::pressKey(KEY_ENTER);
    drawScene();
    EXPECT_TRUE(fake::fullscreen);
    // Right Alt stays held for the rest of the test. The last frame after the toggle back should
    // be a plain native frame again.
    fake::setKey(KEY_RIGHT_ALT, true);
    fake::pressKey(KEY_ENTER);
    drawScene();
    EXPECT_FALSE(fake::fullscreen);
    fake::calls.clear();
    drawScene();
    EXPECT_EQ(passes(), (std::vector<std::string>{"BeginDrawing", "EndDrawing"})) << "back to the window's own size";
}

TEST_F(Window, FullscreenMidMatchLosesNoFrameToTheRules)
{
    // The same seeded match twice, once toggling fullscreen every 97 frames:
    // the world must be identical frame for frame.
    auto play = [](bool toggling) {
        fake::reset();
        resetMatch();
        buildScene();
        instructionsSeen = 1;
        fake::recording = false;
        // Both runs seed the fake random source the same way and route its fallback to it, so the
        // runs can only differ through the fullscreen toggles.
        fake::seedRandom(9);
        fake::randomFallback = fake::seededRandom;
        std::vector<float> trace;
        runFlow([&](long frame) {
            fake::setKey(KEY_Z, frame == 2);
            fake::setKey(KEY_X, frame % 40 == 0);
            // Z is down only on frame 2, X every 40 frames, and F11 is pressed every 97 frames on
            // the toggling run.
            if (toggling && frame % 97 == 0) fake::pressKey(KEY_F11);
            for (const Entity &e : entityPool) {
                // Each in-use entity's position is folded into one float per frame. Score and
                // pitches left are folded into another, so any lost or extra rules step changes
                // the trace.
                if (e.inUse) trace.push_back(e.x + e.y * 3.0f + e.z * 7.0f);
            }
            trace.push_back(static_cast<float>(score + scorePending + pitchesLeft * 100000));
            return frame < 3000;
        });
        return trace;
    };
    const std::vector<float> still = play(false);
    const std::vector<float> toggled = play(true);
    EXPECT_EQ(toggled.size(), still.size());
    EXPECT_TRUE(toggled == still);
}
