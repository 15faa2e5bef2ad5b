#include "game_fixture.h"

#include <cmath>

#include "world/phase_counters.h"

namespace {

struct Text {
    std::string text;
    float x, y, size;
    Color colour;
};

// Gathers every DrawTextEx call in draw order, checking that each used spacing 1.
std::vector<Text> textsDrawn()
{
    std::vector<Text> out;
    for (const fake::Call &c : fake::callsNamed("DrawTextEx")) {
        EXPECT_EQ(c.f[3], 1.0f) << "spacing 1 for " << c.text;
        out.push_back({c.text, c.f[0], c.f[1], c.f[2], c.color});
    }
    return out;
}

bool sameColour(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

const Color yellow = {253, 249, 0, 255};
const Color white = {255, 255, 255, 255};

// Width the stand-in measures: square glyphs of the drawn size plus one pixel between.
float measured(const std::string &text, float size) { return text.size() * size + (text.size() - 1); }

} // namespace

using Screens = GameTest;

// Drunk levels 0, 5 and 10 name SOBER, WONKY and BLARGH. Pitches pad to two digits and the score
// to eight. The level name centres on 152 without truncating, so SOBER lands at 152 - 82 = 70.
TEST_F(Screens, HudShowsLevelPitchesAndScore)
{
    const struct {
        int level, pitches, score;
        const char *name, *pitchText, *scoreText;
    } cases[] = {{0, 20, 0, "SOBER", "20", "00000000"},
                 {10, 7, 1234, "BLARGH", "07", "00001234"},
                 {5, 0, 99999999, "WONKY", "00", "99999999"}};
    for (const auto &c : cases) {
        fake::calls.clear();
        drunkLevel = c.level;
        pitchesLeft = c.pitches;
        score = c.score;
        drawHud();
        const auto t = textsDrawn();
        ASSERT_EQ(t.size(), 8u);
        EXPECT_EQ(t[0].text, "- MODE -");
        EXPECT_EQ(t[0].x, 84.0f);
        EXPECT_EQ(t[0].y, 12.0f);
        EXPECT_EQ(t[0].size, 16.0f);
        EXPECT_TRUE(sameColour(t[0].colour, yellow));
        EXPECT_EQ(t[1].text, c.name);
        EXPECT_EQ(t[1].x, 152.0f - measured(c.name, 32) / 2.0f) << "centred on 152, not truncated";
        EXPECT_EQ(t[1].y, 28.0f);
        EXPECT_EQ(t[1].size, 32.0f);
        EXPECT_EQ(t[2].text, "- PITCHES -");
        EXPECT_EQ(t[2].x, 536.0f);
        EXPECT_EQ(t[3].text, c.pitchText);
        EXPECT_EQ(t[3].x, 596.0f);
        EXPECT_EQ(t[3].y, 28.0f);
        EXPECT_TRUE(sameColour(t[3].colour, white));
        EXPECT_EQ(t[4].text, "- SCORE -");
        EXPECT_EQ(t[4].x, 1052.0f);
        EXPECT_EQ(t[5].text, c.scoreText);
        EXPECT_EQ(t[5].x, 996.0f);
        EXPECT_EQ(t[6].text, "ARROW KEYS - ADJUST AIM       Z - LIGHT SWING       X - HEAVY SWING");
        // The second key line repeats the key names at the same columns in orange, over the black
        // help line, so only the key names change colour.
        EXPECT_EQ(t[7].text, "ARROW KEYS                    Z                     X");
        EXPECT_EQ(t[6].size, 15.0f);
        EXPECT_EQ(t[6].x, 80.0f);
        EXPECT_EQ(t[6].y, 944.0f);
        EXPECT_TRUE(sameColour(t[6].colour, Color{0, 0, 0, 191}));
        EXPECT_TRUE(sameColour(t[7].colour, Color{255, 161, 0, 255}));
        for (size_t i = 0; i < t[7].text.size(); i++) {
            if (t[7].text[i] != ' ') {
                EXPECT_EQ(t[7].text[i], t[6].text[i]) << "the key names overprint";
            }
        }
    }
}

// Each tally line is 25 characters: the label, then the number padded to five digits, or eight for
// the score. Drinks shows drunkLevel, here 10. The title centres with truncation: 10 glyphs at 64
// are 649 wide, so 640 - 324.5 = 315.5 becomes 315.
TEST_F(Screens, GameOverTalliesArePaddedAndDrinksStopAtTen)
{
    score = 1234;
    hits = 12;
    misses = 14;
    itemsLaunched = 301;
    glassCracks = 2;
    drunkLevel = 10;
    drawGameOver();
    const auto t = textsDrawn();
    ASSERT_EQ(t.size(), 8u);
    EXPECT_EQ(t[0].text, "GAME  OVER");
    EXPECT_EQ(t[0].size, 64.0f);
    EXPECT_EQ(t[0].y, 35.0f);
    EXPECT_EQ(t[0].x, static_cast<float>(static_cast<int>(640.0f - measured("GAME  OVER", 64) / 2.0f)));
    const std::vector<std::string> lines = {
        "TOTAL SCORE      00001234", "HITS                00012", "MISSES              00014",
        "ITEMS LAUNCHED      00301", "CRACKED GLASS       00002", "DRINKS              00010",
    };
    const float ys[] = {200, 300, 380, 460, 540, 620};
    for (size_t i = 0; i < lines.size(); i++) {
        EXPECT_EQ(t[1 + i].text, lines[i]);
        EXPECT_EQ(t[1 + i].text.size(), 25u);
        EXPECT_EQ(t[1 + i].x, 226.0f);
        EXPECT_EQ(t[1 + i].y, ys[i]);
        EXPECT_EQ(t[1 + i].size, 32.0f);
        EXPECT_TRUE(sameColour(t[1 + i].colour, i == 0 ? Color{145, 240, 0, 255} : yellow));
    }
    EXPECT_EQ(t[7].text, "[ PRESS 'Z' TO CONTINUE ]");
    EXPECT_EQ(t[7].y, 895.0f);
    // The backdrop comes first, at alpha 229.
    const fake::Call first = fake::calls.at(0);
    EXPECT_EQ(first.fn, "DrawTexturePro");
    EXPECT_EQ(first.color.a, 229);
}

// Instruction lines centre with the x truncated toward zero. The title prompt keeps its fraction:
// 18 glyphs at 16 are 305 wide, giving 487.5.
TEST_F(Screens, CentringTruncatesOnlyOnTheTextScreens)
{
    drawInstructions();
    const auto t = textsDrawn();
    ASSERT_EQ(t.size(), 9u);
    for (const Text &line : t) {
        EXPECT_EQ(line.x, static_cast<float>(static_cast<int>(640.0f - measured(line.text, line.size) / 2.0f)))
            << line.text;
    }
    EXPECT_EQ(t[0].text, "INSTRUCTIONS");
    EXPECT_EQ(t[0].size, 64.0f);
    EXPECT_EQ(t[7].text, "HITTING IS GOOD. DRINKING IS BAD.");
    EXPECT_TRUE(sameColour(t[7].colour, yellow));
    // "PRESS X FOR A POWERFUL SWING" is 28 glyphs and 27 gaps, 475 wide: 402.5 truncates to 402.
    EXPECT_EQ(t[3].x, 402.0f);

    fake::calls.clear();
    drawTitleScreen();
    const auto title = textsDrawn();
    ASSERT_EQ(title.size(), 1u);
    EXPECT_EQ(title[0].text, "PRESS [Z] TO START");
    EXPECT_EQ(title[0].x, 640.0f - measured("PRESS [Z] TO START", 16) / 2.0f);
    EXPECT_EQ(title[0].x, 487.5f) << "the prompt keeps its half pixel";
    EXPECT_EQ(title[0].y, 936.0f);
}

// emojiCycle gives each face a 360-step turn: face = cycle / 360, angle = cycle mod 360. So 725
// turns face 2 by 5 degrees and leaves the others at 0. Faces sit at x 200 + 300k, 256 wide,
// turning about their centre. With bobPhase 0, face 0 rests at y 400 and face 1 is 70 degrees
// further along its bob.
TEST_F(Screens, OneTitleFaceTurnsAtATime)
{
    const struct {
        float cycle;
        int face;
        float angle;
    } cases[] = {{1, 0, 1}, {359, 0, 359}, {360, 1, 0}, {725, 2, 5}, {1439, 3, 359}};
    for (const auto &c : cases) {
        fake::calls.clear();
        emojiCycle = c.cycle;
        bobPhase = 0;
        drawTitleScreen();
        const auto faces = fake::callsNamed("DrawTexturePro");
        ASSERT_EQ(faces.size(), 4u);
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(faces[k].f[10], k == c.face ? c.angle : 0.0f) << c.cycle << " face " << k;
            EXPECT_EQ(faces[k].f[4], 200.0f + 300.0f * k);
            EXPECT_EQ(faces[k].f[6], 256.0f);
            EXPECT_EQ(faces[k].f[8], 128.0f);
        }
        EXPECT_NEAR(faces[0].f[5], 400.0f, 1e-3f);
        EXPECT_NEAR(faces[1].f[5], 400.0f + 100.0f * std::sin(70.0 * 3.14159265 / 180.0), 1e-2f);
    }
}

// Alpha clamps to 1 and truncates when scaled to 255: 0.5 gives 127 and 0.011 gives 2. Once drawn
// at 0.01 or below, the banner still shows, then bannerKind becomes -1. Kind 7 draws nothing.
TEST_F(Screens, BannerFadesAndEndsOnceDrawnAtOneHundredth)
{
    const struct {
        float alpha;
        unsigned char drawnAlpha;
        int kindAfter;
    } cases[] = {{1.5f, 255, 0}, {0.5f, 127, 0}, {0.011f, 2, 0}, {0.01f, 2, -1}, {0.0f, 0, -1}};
    for (const auto &c : cases) {
        fake::calls.clear();
        bannerKind = 0;
        bannerAlpha = c.alpha;
        drawBanner(bannerKind);
        const fake::Call d = fake::callsNamed("DrawTextureEx").at(0);
        EXPECT_EQ(d.color.a, c.drawnAlpha) << c.alpha;
        EXPECT_EQ(d.f[0], 640.0f - texBallBanner.width);
        EXPECT_EQ(d.f[1], 240.0f);
        EXPECT_EQ(d.f[3], 2.0f);
        EXPECT_EQ(bannerKind, c.kindAfter) << c.alpha;
    }
    fake::calls.clear();
    bannerAlpha = 1;
    drawBanner(7);
    EXPECT_TRUE(fake::callsNamed("DrawTextureEx").empty());
}

// Every other call moves the backdrop: x steps down by one wrapping at 64, and y steps up by one
// wrapping at 32. After 32 moves, x is at 32 and y is back at 0.
TEST_F(Screens, BackdropScrollsEverySecondStep)
{
    scrollBackdrop();
    EXPECT_EQ(backdropScrollX, 63);
    EXPECT_EQ(backdropScrollY, 1);
    scrollBackdrop();
    EXPECT_EQ(backdropScrollX, 63);
    EXPECT_EQ(backdropScrollY, 1);
    for (int i = 0; i < 62; i++) scrollBackdrop();
    EXPECT_EQ(backdropScrollX, 32);
    EXPECT_EQ(backdropScrollY, 0);
}

namespace {

// What a repeating texture would show at a screen pixel: the region's texel, folded
// back into the picture.
float wrapped(float start, float screen, float scale, float size)
{
    // fmod keeps the sign of a negative start, so a negative remainder is folded back into
    // 0..size.
    float t = std::fmod(start + screen / scale, size);
    return t < 0 ? t + size : t;
}

} // namespace

// The cases cover offset regions and a region wider than the picture, 100x20 starting at x -5 over
// a 64x32 texture. Every piece must stay inside both the texture and the screen, scale exactly,
// and start on the texel a repeating texture would show at its left edge.
TEST_F(Screens, TiledBackdropCoversTheScreenFromInsideThePicture)
{
    // The moving offsets the backdrop takes, and a region larger than the picture.
    const struct {
        Rectangle source;
        float scale;
    } cases[] = {
        {{63, 1, 64, 32}, 3},
        {{0, 0, 64, 32}, 3},
        {{32, 31, 64, 32}, 3},
        {{-5, 40, 100, 20}, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "source " << c.source.x << "," << c.source.y << " scale " << c.scale);
        fake::calls.clear();
        Texture2D tile = {99, 64, 32, 1, 7};
        drawTextureTiled(tile, c.source, Rectangle{0, 0, 1280, 960}, Vector2{0, 0}, 0, c.scale, WHITE);
        const auto pieces = fake::callsNamed("DrawTexturePro");
        ASSERT_FALSE(pieces.empty());
        float area = 0;
        float rightmost = 0;
        for (const fake::Call &p : pieces) {
            // Never past the picture's edges: WebGL 1 cannot repeat a picture of any size.
            EXPECT_GE(p.f[0], 0.0f);
            EXPECT_GE(p.f[1], 0.0f);
            EXPECT_LE(p.f[0] + p.f[2], 64.0f);
            EXPECT_LE(p.f[1] + p.f[3], 32.0f);
            EXPECT_FLOAT_EQ(p.f[6], p.f[2] * c.scale);
            EXPECT_FLOAT_EQ(p.f[7], p.f[3] * c.scale);
            const float left = p.f[4] - p.f[8];
            const float top = p.f[5] - p.f[9];
            EXPECT_GE(left, 0.0f);
            EXPECT_GE(top, 0.0f);
            EXPECT_LE(left + p.f[6], 1280.0f);
            EXPECT_LE(top + p.f[7], 960.0f);
            // The piece starts on the texel a repeating picture would show there.
            EXPECT_FLOAT_EQ(p.f[0], wrapped(c.source.x, left - std::floor(left / (c.source.width * c.scale)) *
                                                                     (c.source.width * c.scale), c.scale, 64));
            EXPECT_FLOAT_EQ(p.f[1], wrapped(c.source.y, top - std::floor(top / (c.source.height * c.scale)) *
                                                                    (c.source.height * c.scale), c.scale, 32));
            area += p.f[6] * p.f[7];
            rightmost = std::fmax(rightmost, left + p.f[6]);
        }
        // Pieces inside the screen whose areas add up to it leave no gap and no overlap.
        EXPECT_NEAR(area, 1280.0f * 960.0f, 1.0f);
        EXPECT_NEAR(rightmost, 1280.0f, 0.01f);
    }
}

// With a 30-degree turn, every piece shares the destination point 100,50 and the same angle. Each
// origin is moved back by the piece's place in the destination, so together the pieces fill the
// whole 400x300 area.
TEST_F(Screens, TiledBackdropTurnsEveryPieceAboutOneOrigin)
{
    fake::calls.clear();
    Texture2D tile = {99, 64, 32, 1, 7};
    drawTextureTiled(tile, Rectangle{63, 1, 64, 32}, Rectangle{100, 50, 400, 300}, Vector2{200, 150}, 30, 3, WHITE);
    const auto pieces = fake::callsNamed("DrawTexturePro");
    ASSERT_FALSE(pieces.empty());
    float area = 0;
    for (const fake::Call &p : pieces) {
        // raylib turns a piece about dest.xy, which sits at the piece's origin: the same
        // screen point and the same angle for all of them turn the backdrop as one picture,
        // each piece's origin set back by where it lies in dest.
        EXPECT_EQ(p.f[4], 100.0f);
        EXPECT_EQ(p.f[5], 50.0f);
        EXPECT_EQ(p.f[10], 30.0f);
        const float offsetX = 200.0f - p.f[8];
        const float offsetY = 150.0f - p.f[9];
        EXPECT_GE(offsetX, 0.0f);
        EXPECT_GE(offsetY, 0.0f);
        EXPECT_LE(offsetX + p.f[6], 400.0f);
        EXPECT_LE(offsetY + p.f[7], 300.0f);
        area += p.f[6] * p.f[7];
    }
    EXPECT_NEAR(area, 400.0f * 300.0f, 0.5f);
}
