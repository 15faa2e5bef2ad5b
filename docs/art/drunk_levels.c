// Renders the drunk shader over a screenshot of the real game at a few drink
// levels, the way the game draws its frame through it, and writes one PNG per
// level. Not part of the game: a look at the shader without playing a match.
//
//   drunk_levels SHADER SCREENSHOT OUTPREFIX SECONDS LEVEL...
//
// The strength for a level is the game's: 0.00035 + 0.0001 per drink.
#include <stdio.h>
#include <stdlib.h>

#include "raylib.h"

int main(int argc, char **argv)
{
    if (argc < 6) {
        fprintf(stderr, "usage: %s SHADER SCREENSHOT OUTPREFIX SECONDS LEVEL...\n", argv[0]);
        return 2;
    }
    SetTraceLogLevel(LOG_WARNING);
    SetConfigFlags(FLAG_WINDOW_HIDDEN);
    InitWindow(1280, 960, "drunk levels");
    Shader shader = LoadShader(NULL, argv[1]);
    Texture2D shot = LoadTexture(argv[2]);
    RenderTexture2D target = LoadRenderTexture(1280, 960);
    const int secondsLoc = GetShaderLocation(shader, "seconds");
    const int strengthLoc = GetShaderLocation(shader, "strength");
    float seconds = (float)atof(argv[4]);
    for (int i = 5; i < argc; i++) {
        const int level = atoi(argv[i]);
        float strength = (float)(level * 0.0001 + 0.00035);
        SetShaderValue(shader, secondsLoc, &seconds, SHADER_UNIFORM_FLOAT);
        SetShaderValue(shader, strengthLoc, &strength, SHADER_UNIFORM_FLOAT);
        BeginTextureMode(target);
        ClearBackground(BLACK);
        BeginShaderMode(shader);
        DrawTexture(shot, 0, 0, WHITE);
        EndShaderMode();
        EndTextureMode();
        Image img = LoadImageFromTexture(target.texture);
        ImageFlipVertical(&img);
        char path[512];
        snprintf(path, sizeof path, "%s%d.png", argv[3], level);
        ExportImage(img, path);
        UnloadImage(img);
    }
    UnloadRenderTexture(target);
    UnloadTexture(shot);
    UnloadShader(shader);
    CloseWindow();
    return 0;
}
