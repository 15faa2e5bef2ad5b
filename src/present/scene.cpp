#include "present/scene.h"

#include "present/overlay.h"
#include "present/screens.h"
#include "shell/assets.h"
#include "shell/frame_pacing.h"
#include "shell/match_state.h"
#include "shell/window.h"
#include "world/entity.h"

Camera2D camera = {{640.0f, 480.0f}, {640.0f, 480.0f}, 0.0f, 1.0f};
int shakeFrames = 0;
DrawListEntry drawList[ENTITY_POOL_SIZE];

void applyScreenShake()
{
    if (shakeFrames == 0) {
        camera.offset = Vector2{640.0f, 480.0f};
        return;
    }
    // The offset wanders from where it was; it is only re-centred once the shake is over.
    const int amplitude = shakeFrames * 30 / 180;
    camera.offset.x += static_cast<float>(GetRandomValue(-amplitude, amplitude));
    camera.offset.y += static_cast<float>(GetRandomValue(-amplitude, amplitude));
    shakeFrames--;
}

void buildDrawList()
{
    for (int i = 0; i < ENTITY_POOL_SIZE; i++) {
        drawList[i].key = -1;
        drawList[i].index = -1;
        if (entityPool[i].inUse) {
            drawList[i].key = static_cast<int>(entityPool[i].y);
            drawList[i].index = i;
        }
    }
}

namespace {

void swapEntries(int a, int b)
{
    const DrawListEntry t = drawList[a];
    drawList[a] = drawList[b];
    drawList[b] = t;
}

} // namespace

// The order this quicksort leaves equal depths in decides which of two
// overlapping sprites is on top, so its steps are kept exactly as they are.
void sortDrawList(int lo, int hi)
{
    for (;;) {
        if (hi <= lo) return;
        if (hi == lo + 1) {
            if (drawList[lo].key > drawList[hi].key) swapEntries(lo, hi);
            return;
        }
        const int mid = (lo + hi) / 2;
        swapEntries(mid, hi);
        const int pivot = drawList[hi].key;
        int i = lo;
        int j = hi - 1;
        for (;;) {
            while (i <= j && drawList[i].key <= pivot) i++;
            if (drawList[j].key > pivot) {
                int k = j - 1;
                while (k >= i && drawList[k].key > pivot) k--;
                j = (k >= i) ? k : i - 1;
            }
            if (i < j) {
                swapEntries(i, j);
                continue;
            }
            break;
        }
        swapEntries(i, hi);
        sortDrawList(lo, i - 1);
        if (i + 1 >= hi) return;
        lo = i + 1;
    }
}

void drawEntitySprite(int index)
{
    const Entity &e = entityPool[index];
    const Color colour = Fade(e.tint, e.alpha);
    if (e.drawMode == 2) {
        DrawTextureEx(e.sheet, Vector2{e.x, e.y - 96.0f}, 0.0f, 4.0f, colour);
        return;
    }
    const Rectangle source = {static_cast<float>(e.cellX * e.cellW), static_cast<float>(e.cellY * e.cellH),
                              static_cast<float>(e.cellW), static_cast<float>(e.cellH)};
    const float width = e.scale * static_cast<float>(e.cellW);
    const float height = e.scale * static_cast<float>(e.cellH);
    const Rectangle dest = {e.x, e.y - height / 2.0f - e.z, width, height};
    const Vector2 origin = {e.scale * static_cast<float>(e.cellW / 2), e.scale * static_cast<float>(e.cellH / 2)};
    DrawTexturePro(e.sheet, source, dest, origin, e.rotation, colour);
}

void drawSortedEntities()
{
    for (const DrawListEntry &entry : drawList) {
        if (entry.index != -1 && entityPool[entry.index].behindGlass) drawEntitySprite(entry.index);
    }
    DrawTextureEx(texBackWall, Vector2{0.0f, 0.0f}, 0.0f, 4.0f, WHITE);
    for (const DrawListEntry &entry : drawList) {
        if (entry.index != -1 && !entityPool[entry.index].behindGlass) drawEntitySprite(entry.index);
    }
}

namespace {
bool reducedMotion = false;
constexpr float REDUCED = 0.25f;
} // namespace

void setReducedMotion(bool on) { reducedMotion = on; }

Camera2D shownCamera()
{
    if (!reducedMotion) return camera;
    Camera2D shown = camera;
    shown.offset.x = 640.0f + (camera.offset.x - 640.0f) * REDUCED;
    shown.offset.y = 480.0f + (camera.offset.y - 480.0f) * REDUCED;
    shown.rotation = camera.rotation * REDUCED;
    shown.zoom = 1.0f + (camera.zoom - 1.0f) * REDUCED;
    return shown;
}

namespace {

// Everything between the camera's begin and end: room, entities, overlays, HUD.
void drawWorld()
{
    DrawTextureEx(texBackground, Vector2{0.0f, 0.0f}, 0.0f, 4.0f, WHITE);
    buildDrawList();
    sortDrawList(0, ENTITY_POOL_SIZE - 1);
    drawSortedEntities();
    DrawTextureEx(texFrontWall, Vector2{0.0f, 800.0f}, 0.0f, 4.0f, WHITE);

    switch (screenMode) {
    case SCREEN_TITLE: drawTitleScreen(); break;
    case SCREEN_INSTRUCTIONS: drawInstructions(); break;
    case SCREEN_PLAY:
        if (bannerKind != -1) drawBanner(bannerKind);
        break;
    case SCREEN_GAME_OVER: drawGameOver(); break;
    }
    if (!gameOver && screenMode >= SCREEN_PLAY) drawHud();
}

// Draws the room into the composed 1280 x 960 picture.
void composeFrame()
{
    BeginTextureMode(sceneTarget);
    BeginMode2D(shownCamera());
    drawWorld();
    EndMode2D();
    EndTextureMode();
}

// Puts the composed picture on the screen, through the drunk shader or not.
void showComposedFrame(bool shaded)
{
    BeginDrawing();
    // The bars around a letterboxed picture; a window of the picture's own size has none.
    if (!windowShowsFrameAsIs()) ClearBackground(BLACK);
    if (shaded) BeginShaderMode(distortShader);
    showFrame(sceneTarget);
    if (shaded) EndShaderMode();
    drawOverlay();
    EndDrawing();
}

// Between two frames: the window's own keys, then the platform's wait.
void finishFrame()
{
    tendWindow();
    endFrame();
}

// The world as it stands, on the screen: straight into a window of the picture's own
// size, or composed and scaled (and shaded) otherwise.
void presentScene(bool shaded)
{
    if (!shaded && windowShowsFrameAsIs()) {
        BeginDrawing();
        BeginMode2D(shownCamera());
        drawWorld();
        EndMode2D();
        drawOverlay();
        EndDrawing();
    } else {
        composeFrame();
        showComposedFrame(shaded);
    }
    finishFrame();
}

} // namespace

void drawScene()
{
    applyScreenShake();
    presentScene(false);
}

void drawSceneShaded()
{
    applyScreenShake();
    presentScene(true);
}

void redrawScene()
{
    presentScene(drunkLevel != 0 && screenMode == SCREEN_PLAY);
}
