/*
 * Checks start-up and shutdown through the record of platform calls kept in fake::calls. Each test
 * runs startUp() under the GameTest fixture. It then checks which calls came, in what order, and
 * with which texts and numbers. The two path lists give the load order expected. The shutdown test
 * clears the record after start-up, so only the calls made by unloadAll() are compared.
 */
#include "game_fixture.h"

#include <algorithm>

namespace {

// Keeps each call's text in call order, so a whole run of loads or unloads can be compared with
// one path list.
std::vector<std::string> texts(const std::vector<fake::Call> &calls)
{
    std::vector<std::string> out;
    for (const fake::Call &c : calls) out.push_back(c.text);
    return out;
}

// The order the textures must load in; unloading uses its own order, so that test spells out its
// own list.
const std::vector<std::string> texturePaths = {
    "gfx/tex_ball.png",      "gfx/tex_strike.png",     "gfx/tex_title.png",      "gfx/tex_emoji_1.png",
    "gfx/tex_emoji_2.png",   "gfx/tex_emoji_3.png",    "gfx/tex_emoji_4.png",    "gfx/tex_counter_3.png",
    "gfx/tex_back_wall.png", "gfx/tex_back_decal.png", "gfx/tex_background.png", "gfx/tex_front_wall.png",
    "gfx/tex_16x.png",       "gfx/tex_32x.png",        "gfx/tex_doors.png",      "gfx/box_tex.png",
    "gfx/tex_rack_1.png",    "gfx/tex_rack_2.png",     "gfx/tex_rack_3.png",     "gfx/tex_rack_4.png",
    "gfx/tex_rack_5.png",    "gfx/tex_rack_6.png",     "gfx/tex_rack_7.png",     "gfx/tex_rack_8.png",
};

// The numbers skip 001 and 012 to 019, and each number is also the sound's slot in soundBank.
const std::vector<std::string> soundPaths = {
    "sfx/002.wav", "sfx/003.wav", "sfx/004.wav", "sfx/005.wav", "sfx/006.wav", "sfx/007.wav",
    "sfx/008.wav", "sfx/009.wav", "sfx/010.wav", "sfx/011.wav", "sfx/020.wav", "sfx/021.wav",
    "sfx/022.wav", "sfx/023.wav", "sfx/024.wav", "sfx/025.wav",
};

} // namespace

using StartUp = GameTest;

TEST_F(StartUp, OpensTheWindowAndLoadsEverythingInOrder)
{
    startUp();
    std::vector<std::string> order;
    // Holds one name per recorded call, so an index here is that call's position in the whole
    // start-up.
    for (const fake::Call &c : fake::calls) order.push_back(c.fn);
    // Only the first eleven calls are fixed by position; the loads after them are checked by their
    // texts and relative order below.
    const std::vector<std::string> head(order.begin(), order.begin() + 11);
    // On a monitor that holds it, the window keeps the game's size and only becomes resizable.
    EXPECT_EQ(head, (std::vector<std::string>{"InitWindow", "SetWindowState", "SetWindowMinSize", "InitAudioDevice",
                                              "SetTargetFPS", "HideCursor",
                                              "LoadShader", "GetShaderLocation", "GetShaderLocation",
                                              "LoadRenderTexture", "LoadTexture"}));

    // at(0) fails the test with an exception when no InitWindow was recorded, instead of reading
    // past the end.
    const fake::Call window = fake::callsNamed("InitWindow").at(0);
    EXPECT_EQ(window.text, "KV-412 - Bottlebat");
    EXPECT_EQ(window.f[0], 1280);
    EXPECT_EQ(window.f[1], 960);
    EXPECT_EQ(fake::callsNamed("SetTargetFPS").at(0).f[0], 60);
    EXPECT_EQ(fake::callsNamed("LoadShader").at(0).text, "(default)|shader/chroma.fs");
    EXPECT_EQ(texts(fake::callsNamed("GetShaderLocation")), (std::vector<std::string>{"seconds", "strength"}));
    // The two locations must be what the lookups for "seconds" then "strength" returned in this
    // recording.
    EXPECT_EQ(secondsLoc, 5);
    EXPECT_EQ(strengthLoc, 6);

    EXPECT_EQ(texts(fake::callsNamed("LoadTexture")), texturePaths);
    EXPECT_EQ(texts(fake::callsNamed("LoadFont")),
              (std::vector<std::string>{"gfx/16x_bubble.png", "gfx/3x_square.png"}));
    EXPECT_EQ(texts(fake::callsNamed("LoadSound")), soundPaths);

    // Fonts come after the textures, sounds after the fonts.
    auto firstIndex = [&](const std::string &fn) { return std::find(order.begin(), order.end(), fn) - order.begin(); };
    // Finds the last match by searching in reverse: with ten calls and the last match at index 7,
    // the reverse iterator sits 2 past rbegin, rend() minus it is 8, and minus 1 gives 7.
    auto lastIndex = [&](const std::string &fn) {
        return order.rend() - std::find(order.rbegin(), order.rend(), fn) - 1;
    };
    EXPECT_LT(lastIndex("LoadTexture"), firstIndex("LoadFont"));
    EXPECT_LT(lastIndex("LoadFont"), firstIndex("LoadSound"));
    // Also needs at least one SetSoundVolume after the last load, so volumes are only set once
    // every sound exists.
    EXPECT_LT(lastIndex("LoadSound"), firstIndex("SetSoundVolume"));

    // Every sound sits in the bank at the number in its file name.
    for (int n : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 20, 21, 22, 23, 24, 25}) {
        // Sixteen bytes hold an 11-character name such as "sfx/002.wav" plus its terminator.
        char path[16];
        snprintf(path, sizeof path, "sfx/%03d.wav", n);
        EXPECT_EQ(fake::pathOfSound(soundBank[n]), path);
    }
    // A frameCount of 0 marks an empty slot; both ends of the 12 to 19 gap are sampled.
    for (int n : {0, 1, 12, 19, 26, 31}) EXPECT_EQ(soundBank[n].frameCount, 0u) << n;
}

TEST_F(StartUp, SetsVolumeThenPitchForAllButTheCrashSounds)
{
    startUp();
    // One volume or pitch call, with the sound path it was given and its first float argument.
    struct Setting {
        std::string fn, path;
        float value;
    };
    std::vector<Setting> seen;
    for (const fake::Call &c : fake::calls) {
        if (c.fn == "SetSoundVolume" || c.fn == "SetSoundPitch") seen.push_back({c.fn, c.text, c.f[0]});
    }
    const struct {
        const char *path;
        float volume, pitch;
    } expected[] = {
        {"sfx/002.wav", 0.25f, 1.0f}, {"sfx/003.wav", 0.25f, 1.0f}, {"sfx/004.wav", 0.5f, 1.0f},
        {"sfx/005.wav", 0.5f, 1.0f},  {"sfx/006.wav", 0.5f, 1.0f},  {"sfx/007.wav", 0.5f, 1.0f},
        {"sfx/008.wav", 0.5f, 1.0f},  {"sfx/009.wav", 0.15f, 1.0f}, {"sfx/010.wav", 0.15f, 1.0f},
        {"sfx/011.wav", 0.5f, 0.9f},  {"sfx/024.wav", 0.5f, 1.0f},  {"sfx/025.wav", 0.5f, 1.0f},
    };
    // 24 calls is 12 sounds times one volume and one pitch each; sounds 020 to 023 get neither.
    ASSERT_EQ(seen.size(), 24u);
    // Even entries are volumes and odd ones pitches, so each sound's volume must come right before
    // its pitch, in load order; for example i = 9 is sfx/011.wav with volume 0.5 and pitch 0.9.
    for (size_t i = 0; i < 12; i++) {
        EXPECT_EQ(seen[2 * i].fn, "SetSoundVolume");
        EXPECT_EQ(seen[2 * i].path, expected[i].path);
        EXPECT_FLOAT_EQ(seen[2 * i].value, expected[i].volume);
        EXPECT_EQ(seen[2 * i + 1].fn, "SetSoundPitch");
        EXPECT_EQ(seen[2 * i + 1].path, expected[i].path);
        EXPECT_FLOAT_EQ(seen[2 * i + 1].value, expected[i].pitch);
    }
}

TEST_F(StartUp, UnloadAllReleasesExactlyWhatWasLoadedThenClosesTheWindow)
{
    startUp();
    std::vector<unsigned int> loadedTextures;
    for (const fake::Call &c : fake::callsNamed("LoadTexture")) loadedTextures.push_back(c.id);
    std::vector<unsigned int> loadedSounds;
    for (const fake::Call &c : fake::callsNamed("LoadSound")) loadedSounds.push_back(c.id);
    // Leaves only the calls made by unloadAll() to be checked.
    fake::calls.clear();

    unloadAll();
    std::vector<unsigned int> unloadedTextures;
    for (const fake::Call &c : fake::callsNamed("UnloadTexture")) unloadedTextures.push_back(c.id);
    // The back decal, the background and the back wall are released in a different order from the
    // one they were loaded in.
    EXPECT_EQ(texts(fake::callsNamed("UnloadTexture")),
              (std::vector<std::string>{"gfx/tex_ball.png", "gfx/tex_strike.png", "gfx/tex_title.png",
                                        "gfx/tex_emoji_1.png", "gfx/tex_emoji_2.png", "gfx/tex_emoji_3.png",
                                        "gfx/tex_emoji_4.png", "gfx/tex_counter_3.png", "gfx/tex_back_decal.png",
                                        "gfx/tex_background.png", "gfx/tex_back_wall.png", "gfx/tex_front_wall.png",
                                        "gfx/tex_16x.png", "gfx/tex_32x.png", "gfx/tex_doors.png", "gfx/box_tex.png",
                                        "gfx/tex_rack_1.png", "gfx/tex_rack_2.png", "gfx/tex_rack_3.png",
                                        "gfx/tex_rack_4.png", "gfx/tex_rack_5.png", "gfx/tex_rack_6.png",
                                        "gfx/tex_rack_7.png", "gfx/tex_rack_8.png"}));
    // Sorting both id lists compares them as sets of values, so each loaded texture must be
    // released once, in any order.
    std::sort(loadedTextures.begin(), loadedTextures.end());
    std::sort(unloadedTextures.begin(), unloadedTextures.end());
    EXPECT_EQ(unloadedTextures, loadedTextures);
    EXPECT_EQ(fake::callsNamed("UnloadFont").size(), 2u);
    EXPECT_EQ(texts(fake::callsNamed("UnloadSound")), soundPaths);
    ASSERT_FALSE(fake::calls.empty());
    // The window closes last and only once, after every release.
    EXPECT_EQ(fake::calls.back().fn, "CloseWindow");
    EXPECT_EQ(fake::callsNamed("CloseWindow").size(), 1u);
}
