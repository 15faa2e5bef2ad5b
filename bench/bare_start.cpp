// The yardstick for the game's start-up: plain raylib opening the same window and
// loading the same files (every picture, both fonts, every sound and the shader),
// then drawing the room and the title picture every frame until Escape. Nothing of the game's own.
#include <cstdio>
#include <cstring>

#include "raylib.h"

int main()
{
    InitWindow(1280, 960, "KV-412 - Bottlebat");
    InitAudioDevice();
    SetTargetFPS(60);
    Shader shader = LoadShader(nullptr, "shader/chroma.fs");
    RenderTexture2D target = LoadRenderTexture(1280, 960);

    FilePathList pictures = LoadDirectoryFilesEx("gfx", ".png", false);
    static Texture2D textures[64];
    static Font fonts[4];
    int textureCount = 0, fontCount = 0;
    Texture2D title = {}, room = {};
    for (unsigned int i = 0; i < pictures.count; i++) {
        const char *path = pictures.paths[i];
        const bool font = std::strstr(path, "x_bubble") != nullptr || std::strstr(path, "x_square") != nullptr;
        if (font && fontCount < 4) fonts[fontCount++] = LoadFont(path);
        if (!font && textureCount < 64) {
            textures[textureCount] = LoadTexture(path);
            if (std::strstr(path, "tex_title") != nullptr) title = textures[textureCount];
            if (std::strstr(path, "tex_background") != nullptr) room = textures[textureCount];
            textureCount++;
        }
    }
    UnloadDirectoryFiles(pictures);
    FilePathList sounds = LoadDirectoryFilesEx("sfx", ".wav", false);
    static Sound bank[32];
    for (unsigned int i = 0; i < sounds.count && i < 32; i++) bank[i] = LoadSound(sounds.paths[i]);
    std::printf("bare start: %d pictures, %d fonts, %u sounds, one shader\n", textureCount, fontCount, sounds.count);
    UnloadDirectoryFiles(sounds);

    while (!WindowShouldClose()) {
        BeginTextureMode(target);
        ClearBackground(DARKBROWN);
        DrawTexturePro(room, Rectangle{0, 0, static_cast<float>(room.width), static_cast<float>(room.height)},
                       Rectangle{0, 0, 1280, 960}, Vector2{0, 0}, 0.0f, WHITE);
        DrawTextureEx(title, Vector2{0.0f, 0.0f}, 0.0f, 1280.0f / static_cast<float>(title.width > 0 ? title.width : 1280), WHITE);
        EndTextureMode();
        BeginDrawing();
        DrawTextureRec(target.texture, Rectangle{0, 0, 1280, -960}, Vector2{0, 0}, WHITE);
        EndDrawing();
    }
    UnloadShader(shader);
    CloseAudioDevice();
    CloseWindow();
    return 0;
}
