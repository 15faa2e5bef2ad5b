#include "shell/assets.h"

#include <cstdlib>

#include "shell/about.h"
#include "shell/asset_location.h"
#include "shell/frame_pacing.h"
#include "shell/window.h"
#include "sound/ambience.h"

Shader distortShader;
int secondsLoc;
int strengthLoc;
RenderTexture2D sceneTarget;

Texture2D texBallBanner;
Texture2D texStrikeBanner;
Texture2D texTitle;
Texture2D texEmoji[4];
Texture2D texCounterFront;
Texture2D texBackWall;
Texture2D texBackDecal;
Texture2D texBackground;
Texture2D texFrontWall;
Texture2D sheet16;
Texture2D sheet32;
Texture2D texDoors;
Texture2D texBox;
Texture2D texRack[8];

Font bubbleFont;
Font squareFont;

Sound soundBank[SOUND_BANK_SIZE];

namespace {

struct TextureFile {
    Texture2D *texture;
    const char *path;
};

// Load order matters only for the log, but it is kept as the catalogue lists it.
const TextureFile textureFiles[] = {
    {&texBallBanner, "gfx/tex_ball.png"},
    {&texStrikeBanner, "gfx/tex_strike.png"},
    {&texTitle, "gfx/tex_title.png"},
    {&texEmoji[0], "gfx/tex_emoji_1.png"},
    {&texEmoji[1], "gfx/tex_emoji_2.png"},
    {&texEmoji[2], "gfx/tex_emoji_3.png"},
    {&texEmoji[3], "gfx/tex_emoji_4.png"},
    {&texCounterFront, "gfx/tex_counter_3.png"},
    {&texBackWall, "gfx/tex_back_wall.png"},
    {&texBackDecal, "gfx/tex_back_decal.png"},
    {&texBackground, "gfx/tex_background.png"},
    {&texFrontWall, "gfx/tex_front_wall.png"},
    {&sheet16, "gfx/tex_16x.png"},
    {&sheet32, "gfx/tex_32x.png"},
    {&texDoors, "gfx/tex_doors.png"},
    {&texBox, "gfx/box_tex.png"},
    {&texRack[0], "gfx/tex_rack_1.png"},
    {&texRack[1], "gfx/tex_rack_2.png"},
    {&texRack[2], "gfx/tex_rack_3.png"},
    {&texRack[3], "gfx/tex_rack_4.png"},
    {&texRack[4], "gfx/tex_rack_5.png"},
    {&texRack[5], "gfx/tex_rack_6.png"},
    {&texRack[6], "gfx/tex_rack_7.png"},
    {&texRack[7], "gfx/tex_rack_8.png"},
};

// The order the textures are released in at exit.
Texture2D *const unloadOrder[] = {
    &texBallBanner, &texStrikeBanner, &texTitle, &texEmoji[0], &texEmoji[1], &texEmoji[2],
    &texEmoji[3], &texCounterFront, &texBackDecal, &texBackground, &texBackWall, &texFrontWall,
    &sheet16, &sheet32, &texDoors, &texBox, &texRack[0], &texRack[1], &texRack[2], &texRack[3],
    &texRack[4], &texRack[5], &texRack[6], &texRack[7],
};

struct SoundFile {
    int number;
    const char *path;
    float volume; // below 0: the sound keeps raylib's default volume and pitch
    float pitch;
};

const SoundFile soundFiles[] = {
    {2, "sfx/002.wav", 0.25f, 1.0f},  {3, "sfx/003.wav", 0.25f, 1.0f},
    {4, "sfx/004.wav", 0.5f, 1.0f},   {5, "sfx/005.wav", 0.5f, 1.0f},
    {6, "sfx/006.wav", 0.5f, 1.0f},   {7, "sfx/007.wav", 0.5f, 1.0f},
    {8, "sfx/008.wav", 0.5f, 1.0f},   {9, "sfx/009.wav", 0.15f, 1.0f},
    {10, "sfx/010.wav", 0.15f, 1.0f}, {11, "sfx/011.wav", 0.5f, 0.9f},
    {20, "sfx/020.wav", -1.0f, 0.0f}, {21, "sfx/021.wav", -1.0f, 0.0f},
    {22, "sfx/022.wav", -1.0f, 0.0f}, {23, "sfx/023.wav", -1.0f, 0.0f},
    {24, "sfx/024.wav", 0.5f, 1.0f},  {25, "sfx/025.wav", 0.5f, 1.0f},
};

} // namespace

void startUp()
{
    // The first lines of the log say which build this is and where its data comes from,
    // so a player's log tells a stale install or a data folder from elsewhere at a glance.
    TraceLog(LOG_INFO, "BOTTLEBAT: version %s", gameVersion());
    TraceLog(LOG_INFO, "BOTTLEBAT: data from %s", assetFolder().empty() ? "the current folder" : assetFolder().c_str());
    openWindow();
    InitAudioDevice();
    startFramePacing();
    HideCursor();

    distortShader = LoadShader(nullptr, assetPath("shader/chroma.fs").c_str());
    secondsLoc = GetShaderLocation(distortShader, "seconds");
    strengthLoc = GetShaderLocation(distortShader, "strength");
    sceneTarget = LoadRenderTexture(FRAME_WIDTH, FRAME_HEIGHT);

    for (const TextureFile &file : textureFiles) *file.texture = LoadTexture(assetPath(file.path).c_str());
    bubbleFont = LoadFont(assetPath("gfx/16x_bubble.png").c_str());
    squareFont = LoadFont(assetPath("gfx/3x_square.png").c_str());

    for (const SoundFile &file : soundFiles) soundBank[file.number] = LoadSound(assetPath(file.path).c_str());
    // The sound table is in ascending number, so one pass sets them in that order.
    for (const SoundFile &file : soundFiles) {
        if (file.volume < 0.0f) continue;
        SetSoundVolume(soundBank[file.number], file.volume);
        SetSoundPitch(soundBank[file.number], file.pitch);
    }
    // The bar's own background sound starts with the title and never stops.
    startAmbience(assetPath("sfx/bar_ambience.wav").c_str());

    atexit(unloadAll);
}

void unloadAll()
{
    for (Texture2D *texture : unloadOrder) UnloadTexture(*texture);
    UnloadFont(bubbleFont);
    UnloadFont(squareFont);
    for (const SoundFile &file : soundFiles) UnloadSound(soundBank[file.number]);
    stopAmbience();
    CloseWindow();
}
