#include "present/screens.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "rules/drinks.h"
#include "shell/assets.h"
#include "shell/match_state.h"
#include "world/phase_counters.h"

int backdropScrollX = 0;
int backdropScrollY = 0;
int backdropToggle = 0;
char textBuffer[64];

namespace {
char gameOverNote[16] = "";
std::atomic<int> gameOverWorldRank{0};
} // namespace

void setGameOverNote(const char *text)
{
    snprintf(gameOverNote, sizeof gameOverNote, "%s", text != nullptr ? text : "");
}

void setGameOverWorldRank(int rank) { gameOverWorldRank.store(rank > 0 ? rank : 0); }

namespace {

constexpr Color TEXT_WHITE = {255, 255, 255, 255};
constexpr Color TEXT_YELLOW = {253, 249, 0, 255};
constexpr Color TEXT_ORANGE = {255, 161, 0, 255};
constexpr Color TEXT_BLACK = {0, 0, 0, 255};
constexpr Color TOTAL_SCORE_GREEN = {145, 240, 0, 255};

constexpr float DEGREES = 3.14159265f / 180.0f;

// Texts are drawn at whole multiples of the font's own base size, spacing 1.
float sizeOf(const Font &font, int multiple) { return static_cast<float>(font.baseSize * multiple); }

void drawText(const Font &font, const char *text, float x, float y, int multiple, Color colour)
{
    DrawTextEx(font, text, Vector2{x, y}, sizeOf(font, multiple), 1.0f, colour);
}

float centredX(const Font &font, const char *text, int multiple)
{
    return 640.0f - MeasureTextEx(font, text, sizeOf(font, multiple), 1.0f).x / 2.0f;
}

// The instructions and game-over screens sit their lines on whole pixels.
void drawCentredTruncated(const char *text, float y, int multiple, Color colour)
{
    const float x = static_cast<float>(static_cast<int>(centredX(bubbleFont, text, multiple)));
    drawText(bubbleFont, text, x, y, multiple, colour);
}

// A region that runs past the picture's edge continues from the opposite edge. Browsers'
// WebGL 1 repeats only pictures whose sides are powers of two, so rather than lean on the
// texture's wrap mode the region is cut at the edges and each piece drawn from inside the
// picture: the same texels land on the same screen pixels either way.
float foldInto(float at, int size)
{
    const float folded = std::fmod(at, static_cast<float>(size));
    return folded < 0.0f ? folded + static_cast<float>(size) : folded;
}

// One tile: `span` texels from `from`, drawn at `at` (x, y: where dest starts; width,
// height: the tile's offset in it), every piece turning about the same origin.
void drawTileFolded(Texture2D texture, Vector2 from, Vector2 span, Rectangle at, Vector2 origin, float rotation,
                    float scale, Color tint)
{
    // Pieces shorter than this are rounding left-overs, not picture.
    constexpr float SLIVER = 1.0f / 1024.0f;
    for (float v = 0.0f; span.y - v > SLIVER;) {
        const float sy = foldInto(from.y + v, texture.height);
        const float ph = std::fmin(span.y - v, static_cast<float>(texture.height) - sy);
        for (float u = 0.0f; span.x - u > SLIVER;) {
            const float sx = foldInto(from.x + u, texture.width);
            const float pw = std::fmin(span.x - u, static_cast<float>(texture.width) - sx);
            const Rectangle piece = {sx, sy, pw, ph};
            const Rectangle to = {at.x, at.y, pw * scale, ph * scale};
            // Every piece turns about the same origin, so a rotated backdrop stays in one piece.
            const Vector2 pivot = {origin.x - at.width - u * scale, origin.y - at.height - v * scale};
            DrawTexturePro(texture, piece, to, pivot, rotation, tint);
            u += pw;
        }
        v += ph;
    }
}

void drawBackdrop()
{
    drawTextureTiled(texBox,
                     Rectangle{static_cast<float>(backdropScrollX), static_cast<float>(backdropScrollY), 64.0f, 32.0f},
                     Rectangle{0.0f, 0.0f, 1280.0f, 960.0f}, Vector2{0.0f, 0.0f}, 0.0f, 3.0f, Fade(TEXT_WHITE, 0.9f));
}

void drawContinuePrompt()
{
    drawCentredTruncated("[ PRESS 'Z' TO CONTINUE ]", 895.0f, 2,
                         Fade(TEXT_WHITE, 0.5f + 0.5f * sinf(pulsePhase * DEGREES)));
}

} // namespace

void drawTitleScreen()
{
    // One face at a time takes a full turn; which one is the cycle's quotient by 360.
    const div_t turn = div(static_cast<int>(emojiCycle), 360);
    const float faceX[4] = {200.0f, 500.0f, 800.0f, 1100.0f};
    for (int k = 0; k < 4; k++) {
        const float faceY = 400.0f + 100.0f * sinf((bobPhase + 70.0f * static_cast<float>(k)) * DEGREES);
        const float rotation = (turn.quot == k) ? static_cast<float>(turn.rem) : 0.0f;
        DrawTexturePro(texEmoji[k], Rectangle{0.0f, 0.0f, 128.0f, 128.0f}, Rectangle{faceX[k], faceY, 256.0f, 256.0f},
                       Vector2{128.0f, 128.0f}, rotation, TEXT_WHITE);
    }

    DrawTexture(texTitle, 640 - texTitle.width / 2, 350, Fade(TEXT_WHITE, 0.75f + 0.5f * sinf(logoPhase)));

    const char *prompt = "PRESS [Z] TO START";
    drawText(bubbleFont, prompt, centredX(bubbleFont, prompt, 1), 936.0f, 1, Fade(TEXT_WHITE, blinkPhase));
}

void drawInstructions()
{
    struct Line {
        const char *text;
        int multiple;
        float y;
        Color colour;
    };
    static const Line lines[] = {
        {"INSTRUCTIONS", 4, 44.0f, TEXT_WHITE},
        {"HIT PITCHES AND KNOCK AS MUCH STUFF DOWN AS POSSIBLE!", 1, 150.0f, TEXT_WHITE},
        {"ADJUST YOUR BAT HEIGHT AND AIM WITH THE ARROW KEYS", 1, 210.0f, TEXT_WHITE},
        {"PRESS X FOR A POWERFUL SWING", 1, 240.0f, TEXT_WHITE},
        {"PRESS Z FOR A LIGHTER SWING", 1, 270.0f, TEXT_WHITE},
        {"MISSING A GOOD PITCH MEANS YOU HAVE TO TAKE A DRINK", 1, 330.0f, TEXT_WHITE},
        {"THE GAME ENDS WHEN YOU RUN OUT OF PITCHES", 1, 360.0f, TEXT_WHITE},
        {"HITTING IS GOOD. DRINKING IS BAD.", 1, 470.0f, TEXT_YELLOW},
    };
    drawBackdrop();
    for (const Line &line : lines) drawCentredTruncated(line.text, line.y, line.multiple, line.colour);
    drawContinuePrompt();
}

void drawGameOver()
{
    struct Tally {
        const char *format;
        const int *value;
        float y;
        Color colour;
    };
    static const Tally tallies[] = {
        {"TOTAL SCORE      %08d", &score, 200.0f, TOTAL_SCORE_GREEN},
        {"HITS                %05d", &hits, 300.0f, TEXT_YELLOW},
        {"MISSES              %05d", &misses, 380.0f, TEXT_YELLOW},
        {"ITEMS LAUNCHED      %05d", &itemsLaunched, 460.0f, TEXT_YELLOW},
        {"CRACKED GLASS       %05d", &glassCracks, 540.0f, TEXT_YELLOW},
        {"DRINKS              %05d", &drunkLevel, 620.0f, TEXT_YELLOW},
    };
    drawBackdrop();
    drawCentredTruncated("GAME  OVER", 35.0f, 4, TEXT_WHITE);
    for (const Tally &tally : tallies) {
        snprintf(textBuffer, sizeof textBuffer, tally.format, *tally.value);
        drawText(bubbleFont, textBuffer, 226.0f, tally.y, 2, tally.colour);
    }
    // In the gap between the heading (down to y 99) and the total score (from y 200).
    if (gameOverNote[0] != '\0') drawCentredTruncated(gameOverNote, 134.0f, 2, TEXT_ORANGE);
    // Below the last tally (DRINKS, down to y 652) and well above the prompt (y 936).
    const int worldRank = gameOverWorldRank.load();
    if (worldRank > 0) {
        snprintf(textBuffer, sizeof textBuffer, "WORLD RANK %d", worldRank);
        drawCentredTruncated(textBuffer, 730.0f, 2, TEXT_ORANGE);
    }
    drawContinuePrompt();
}

void drawHud()
{
    drawText(bubbleFont, "- MODE -", 84.0f, 12.0f, 1, TEXT_YELLOW);
    // The level can only be 0..10; a wild value shows the last name rather than read past the table.
    const int level = drunkLevel < 0 ? 0 : drunkLevel > MAX_DRUNK_LEVEL ? MAX_DRUNK_LEVEL : drunkLevel;
    const char *name = drunkLevelNames[level];
    const float nameWidth = MeasureTextEx(bubbleFont, name, sizeOf(bubbleFont, 2), 1.0f).x;
    drawText(bubbleFont, name, 152.0f - nameWidth / 2.0f, 28.0f, 2, TEXT_WHITE);

    drawText(bubbleFont, "- PITCHES -", 536.0f, 12.0f, 1, TEXT_YELLOW);
    snprintf(textBuffer, sizeof textBuffer, "%02d", pitchesLeft);
    drawText(bubbleFont, textBuffer, 596.0f, 28.0f, 2, TEXT_WHITE);

    drawText(bubbleFont, "- SCORE -", 1052.0f, 12.0f, 1, TEXT_YELLOW);
    snprintf(textBuffer, sizeof textBuffer, "%08d", score);
    drawText(bubbleFont, textBuffer, 996.0f, 28.0f, 2, TEXT_WHITE);

    // The orange key names overprint the dark line character for character.
    drawText(squareFont, "ARROW KEYS - ADJUST AIM       Z - LIGHT SWING       X - HEAVY SWING", 80.0f, 944.0f, 3,
             Fade(TEXT_BLACK, 0.75f));
    drawText(squareFont, "ARROW KEYS                    Z                     X", 80.0f, 944.0f, 3, TEXT_ORANGE);
}

void drawBanner(int kind)
{
    const Texture2D *banner = kind == 0 ? &texBallBanner : kind == 1 ? &texStrikeBanner : nullptr;
    // At scale 2, starting one picture-width left of 640 centres the banner.
    if (banner) {
        DrawTextureEx(*banner, Vector2{640.0f - static_cast<float>(banner->width), 240.0f}, 0.0f, 2.0f,
                      Fade(TEXT_WHITE, bannerAlpha));
    }
    if (bannerAlpha <= 0.01f) bannerKind = -1;
}

void scrollBackdrop()
{
    if (backdropToggle) {
        backdropToggle = 0;
        return;
    }
    backdropToggle = 1;
    backdropScrollX = (backdropScrollX - 1) & 63;
    backdropScrollY = (backdropScrollY + 1) & 31;
}

void drawTextureTiled(Texture2D texture, Rectangle source, Rectangle dest, Vector2 origin, float rotation,
                      float scale, Color tint)
{
    if (texture.id == 0 || texture.width <= 0 || texture.height <= 0) return;
    if (source.width <= 0.0f || source.height <= 0.0f || scale <= 0.0f) return;
    const float tileW = source.width * scale;
    const float tileH = source.height * scale;
    // Whole tiles first, then the cut-off tiles along the right and bottom edges.
    for (float y = 0.0f; y < dest.height; y += tileH) {
        const float h = (y + tileH <= dest.height) ? tileH : dest.height - y;
        for (float x = 0.0f; x < dest.width; x += tileW) {
            const float w = (x + tileW <= dest.width) ? tileW : dest.width - x;
            drawTileFolded(texture, Vector2{source.x, source.y}, Vector2{w / scale, h / scale},
                           Rectangle{dest.x, dest.y, x, y}, origin, rotation, scale, tint);
        }
    }
}
