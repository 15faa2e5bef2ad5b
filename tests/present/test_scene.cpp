#include "game_fixture.h"

#include <algorithm>

namespace {

// Loads each key with its input position as index, sorts the whole range, and returns the indices
// in sorted order. The expected orders thus pin where the sort puts equal keys.
std::vector<int> sortKeys(const std::vector<int> &keys)
{
    for (size_t i = 0; i < keys.size(); i++) drawList[i] = DrawListEntry{keys[i], static_cast<int>(i)};
    sortDrawList(0, static_cast<int>(keys.size()) - 1);
    std::vector<int> order;
    for (size_t i = 0; i < keys.size(); i++) order.push_back(drawList[i].index);
    return order;
}

} // namespace

using Scene = GameTest;

// Equal keys come out in an order fixed by the sort, not by the input: five 5s give 0,4,3,1,2. The
// cases pin this exact order so that sprites at equal depth keep drawing in the same sequence.
TEST_F(Scene, SortLeavesEqualKeysInItsOwnOrder)
{
    const struct {
        std::vector<int> keys;
        std::vector<int> order;
    } cases[] = {
        {{5, 5, 5, 5, 5}, {0, 4, 3, 1, 2}},
        {{3, -1, 2, -1, 1}, {3, 1, 4, 2, 0}},
        {{7, 3, 7, 3, 7, 3}, {3, 1, 5, 0, 4, 2}},
        {{-1, -1, 568, -1, 380, 380, -1}, {0, 6, 1, 3, 4, 5, 2}},
        {{4, 3, 2, 1}, {3, 2, 1, 0}},
        {{1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6}},
        {{9, 1, 9, 1, 5, 5, 0}, {6, 1, 3, 5, 4, 0, 2}},
        {{2, 1}, {1, 0}},
        {{1, 1}, {0, 1}},
    };
    for (const auto &c : cases) EXPECT_EQ(sortKeys(c.keys), c.order);
}

// Slot 0 stays free and keys -1, while slot 1 keys its y truncated. After the full sort, all keys
// rise, and every free slot (index -1) sits before the 300 placed ones, whose keys run from 0 to
// 599.
TEST_F(Scene, FullListSortsAscendingWithFreeSlotsFirst)
{
    for (int i = 0; i < 300; i++) place(static_cast<float>(i), static_cast<float>((i * 37) % 600) + 0.9f, 0);
    buildDrawList();
    EXPECT_EQ(drawList[0].key, -1);
    EXPECT_EQ(drawList[1].key, static_cast<int>(entityPool[1].y));
    sortDrawList(0, ENTITY_POOL_SIZE - 1);
    for (int i = 1; i < ENTITY_POOL_SIZE; i++) ASSERT_LE(drawList[i - 1].key, drawList[i].key) << i;
    EXPECT_EQ(drawList[ENTITY_POOL_SIZE - 300 - 1].index, -1);
    EXPECT_NE(drawList[ENTITY_POOL_SIZE - 300].index, -1);
}

// -0.5 truncates to 0, not -1, so an entity just above the top edge never sorts among the free
// slots keyed -1.
TEST_F(Scene, KeysTruncateTowardZero)
{
    int a = place(0, -0.5f, 0);
    int b = place(0, 380.99f, 0);
    buildDrawList();
    EXPECT_EQ(drawList[a].key, 0);
    EXPECT_EQ(drawList[b].key, 380);
}

// With the random draws scripted to 1 and -1, each shaken draw moves the offset by +1 in x and -1
// in y. The recorded amplitude falls 3 three times, 2 six times, 1 six times, then 0 five times.
// The 21st draw makes no random request and finds the camera back at 640,480.
TEST_F(Scene, ShakeFromTwentyWandersThenRecentres)
{
    shakeFrames = 20;
    std::vector<int> amplitudes;
    for (int draw = 1; draw <= 21; draw++) {
        fake::randomRequests.clear();
        script({1, -1});
        const Vector2 before = camera.offset;
        applyScreenShake();
        if (draw <= 20) {
            ASSERT_EQ(fake::randomRequests.size(), 4u);
            amplitudes.push_back(fake::randomRequests[1]);
            // The first request of each draw is the negative of the amplitude, the second is the
            // amplitude itself.
            EXPECT_EQ(fake::randomRequests[0], -fake::randomRequests[1]);
            EXPECT_EQ(camera.offset.x, before.x + 1);
            EXPECT_EQ(camera.offset.y, before.y - 1);
        } else {
            EXPECT_TRUE(fake::randomRequests.empty());
        }
    }
    EXPECT_EQ(amplitudes, (std::vector<int>{3, 3, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(shakeFrames, 0);
    EXPECT_EQ(camera.offset.x, 640.0f);
    EXPECT_EQ(camera.offset.y, 480.0f);
}

// The entity marked behindGlass draws between the background and the back wall even though its y
// of 900 is the largest. 16-pixel sprites then come before the 32-pixel one, and the front wall
// comes last.
TEST_F(Scene, FrameDrawsRoomLayersInOrder)
{
    int crackFar = place(500, 900, 50); // behind the glass whatever its depth
    entityPool[crackFar].behindGlass = 1;
    entityPool[crackFar].sheet = texBackDecal;
    int near = place(300, 700, 0);
    int far = place(300, 400, 0);
    entityPool[near].sheet = sheet32;
    screenMode = SCREEN_PLAY;
    drawScene();
    std::vector<std::string> sequence;
    for (const fake::Call &c : fake::calls) {
        if (c.fn.rfind("Draw", 0) == 0 || c.fn.rfind("Begin", 0) == 0 || c.fn.rfind("End", 0) == 0) {
            sequence.push_back(c.fn + (c.text.empty() ? "" : " " + c.text));
        }
    }
    const std::vector<std::string> head(sequence.begin(), sequence.begin() + 7);
    EXPECT_EQ(head, (std::vector<std::string>{"BeginDrawing", "BeginMode2D", "DrawTextureEx gfx/tex_background.png",
                                              "DrawTexturePro gfx/tex_back_decal.png",
                                              "DrawTextureEx gfx/tex_back_wall.png", "DrawTexturePro gfx/tex_16x.png",
                                              "DrawTexturePro gfx/tex_32x.png"}));
    EXPECT_EQ(sequence[7], "DrawTextureEx gfx/tex_front_wall.png");
    // The HUD follows during play, then the frame ends.
    EXPECT_EQ(sequence[8].rfind("DrawTextEx", 0), 0u);
    // EndMode2D comes only after the HUD, so the HUD is drawn under the same camera.
    EXPECT_EQ(sequence[sequence.size() - 2], "EndMode2D");
    EXPECT_EQ(sequence.back(), "EndDrawing");
    (void)far;
    // The plain path renders straight to the screen with no render target.
    EXPECT_TRUE(fake::callsNamed("BeginTextureMode").empty());
}

// The shaded path draws the scene into sceneTarget, then copies it to the screen through
// distortShader. The source height of -960 flips the copy, since raylib render textures are stored
// upside down.
TEST_F(Scene, ShadedPathRendersToTheTargetAndCopiesItFlippedThroughTheShader)
{
    screenMode = SCREEN_PLAY;
    drunkLevel = 3;
    drawSceneShaded();
    std::vector<std::string> frame;
    for (const fake::Call &c : fake::calls) {
        if (c.fn.rfind("Begin", 0) == 0 || c.fn.rfind("End", 0) == 0 || c.fn == "DrawTextureRec") frame.push_back(c.fn);
    }
    EXPECT_EQ(frame, (std::vector<std::string>{"BeginTextureMode", "BeginMode2D", "EndMode2D", "EndTextureMode",
                                               "BeginDrawing", "BeginShaderMode", "DrawTextureRec", "EndShaderMode",
                                               "EndDrawing"}));
    const fake::Call copy = fake::callsNamed("DrawTextureRec").at(0);
    EXPECT_EQ(copy.id, sceneTarget.texture.id);
    EXPECT_EQ(copy.f[2], 1280.0f);
    EXPECT_EQ(copy.f[3], -960.0f);
    EXPECT_EQ(copy.f[4], 0.0f);
    EXPECT_EQ(copy.f[5], 0.0f);
    EXPECT_EQ(fake::callsNamed("BeginShaderMode").at(0).id, distortShader.id);
    EXPECT_EQ(fake::callsNamed("BeginTextureMode").at(0).id, sceneTarget.id);
}

// In each case the source is cellX*cellW,0,cellW,cellH, the destination size is the cell times
// scale, and the destination y is lifted by z and half the scaled height. For example, 568 - 40 -
// 32/2 gives 512. The origin is the integer half of the cell times scale: a cell height of 15
// gives 7*4 = 28 against a lift of 30. Alpha is clamped to 0..1 and truncated, so 0.5 gives 127, 2
// gives 255 and -1 gives 0.
TEST_F(Scene, SpriteGeometry)
{
    const struct {
        float x, y, z, scale;
        int cellX, cellW, cellH;
        float rotation, alpha;
        float dest[4];
        float origin[2];
        float source[4];
        unsigned char a;
    } cases[] = {
        {112, 568, 0, 4, 3, 32, 32, 0, 1, {112, 504, 128, 128}, {64, 64}, {96, 0, 32, 32}, 255},
        {150, 568, 40, 2, 1, 16, 16, 30, 0.5f, {150, 512, 32, 32}, {16, 16}, {16, 0, 16, 16}, 127},
        // An odd cell height: integer-half origin, exact-half lift.
        {10, 100, 0, 4, 0, 16, 15, 0, 2.0f, {10, 70, 64, 60}, {32, 28}, {0, 0, 16, 15}, 255},
        {10, 100, 0, 1, 2, 16, 16, 0, -1.0f, {10, 92, 16, 16}, {8, 8}, {32, 0, 16, 16}, 0},
    };
    for (const auto &c : cases) {
        fake::calls.clear();
        int id = place(c.x, c.y, c.z);
        Entity &e = entityPool[id];
        e.scale = c.scale;
        e.cellX = c.cellX;
        e.cellW = c.cellW;
        e.cellH = c.cellH;
        e.rotation = c.rotation;
        e.alpha = c.alpha;
        drawEntitySprite(id);
        const fake::Call d = fake::callsNamed("DrawTexturePro").at(0);
        for (int i = 0; i < 4; i++) EXPECT_EQ(d.f[i], c.source[i]) << i;
        for (int i = 0; i < 4; i++) EXPECT_EQ(d.f[4 + i], c.dest[i]) << i;
        EXPECT_EQ(d.f[8], c.origin[0]);
        EXPECT_EQ(d.f[9], c.origin[1]);
        EXPECT_EQ(d.f[10], c.rotation);
        EXPECT_EQ(d.color.a, c.a);
        resetEntity(id);
    }
    // A rack is drawn whole, 96 pixels above its depth, whatever its height.
    int rack = place(172, 380, 30);
    entityPool[rack].drawMode = 2;
    entityPool[rack].rotation = 45;
    fake::calls.clear();
    drawEntitySprite(rack);
    const fake::Call d = fake::callsNamed("DrawTextureEx").at(0);
    EXPECT_EQ(d.f[0], 172.0f);
    EXPECT_EQ(d.f[1], 284.0f);
    EXPECT_EQ(d.f[2], 0.0f);
    EXPECT_EQ(d.f[3], 4.0f);
}

// The freed slot keeps a behindGlass flag, yet nothing of it is drawn. The only textured quads are
// the title's four faces.
TEST_F(Scene, FreeSlotsAreNeverDrawn)
{
    int id = place(100, 500, 0);
    resetEntity(id);
    entityPool[id].behindGlass = 1;
    screenMode = SCREEN_TITLE;
    drawScene();
    EXPECT_TRUE(fake::callsNamed("DrawTexturePro").size() == 4u) << "only the four title faces";
}
