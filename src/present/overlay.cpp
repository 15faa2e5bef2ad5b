#include "present/overlay.h"

#include <cstdio>

#include "raylib.h"
#include "shell/assets.h"
#include "shell/match_state.h"
#include "shell/window.h"

namespace {

char marker[32] = "";
char notice[64] = "";
char flash[32] = "";
bool pausedShown = false;

constexpr int PANEL_LINES = 10;
char panelHeading[32] = "";
char panelLines[PANEL_LINES][48];
int panelCount = 0;
int panelChosen = 0;
char panelCorner[48] = "";

constexpr Color DIM = {0, 0, 0, 150};
// Darker under a panel of lines than under the pause's one word: the title's own big
// lettering would otherwise read through the settings' and the hall of fame's lines.
constexpr Color PANEL_DIM = {0, 0, 0, 205};
constexpr Color PAUSE_INK = {255, 255, 255, 255};

constexpr Color MARKER_INK = {255, 236, 96, 255};
constexpr Color MARKER_PLATE = {20, 12, 16, 190};
constexpr Color CORNER_INK = {170, 170, 180, 255};

} // namespace

void setOverlayMarker(const char *text) { std::snprintf(marker, sizeof marker, "%s", text != nullptr ? text : ""); }

void setOverlayNotice(const char *text) { std::snprintf(notice, sizeof notice, "%s", text != nullptr ? text : ""); }

void setOverlayFlash(const char *text) { std::snprintf(flash, sizeof flash, "%s", text != nullptr ? text : ""); }

void setOverlayPaused(bool paused) { pausedShown = paused; }

void setOverlayPanel(const char *heading, const char *const *lines, int count, int chosen)
{
    std::snprintf(panelHeading, sizeof panelHeading, "%s", heading != nullptr ? heading : "");
    panelCount = heading == nullptr || count < 0 ? 0 : count > PANEL_LINES ? PANEL_LINES : count;
    for (int i = 0; i < panelCount; i++) std::snprintf(panelLines[i], sizeof panelLines[i], "%s", lines[i]);
    panelChosen = chosen;
}

void setOverlayPanelCorner(const char *text)
{
    std::snprintf(panelCorner, sizeof panelCorner, "%s", text != nullptr ? text : "");
}

namespace {

// The notice at the font's own size, on the same dark plate, in the top left corner: the
// title's own lettering is at its middle and bottom.
void drawNotice(const Rectangle &box, float scale)
{
    const float size = static_cast<float>(bubbleFont.baseSize > 0 ? bubbleFont.baseSize : 16) * scale;
    const Vector2 text = MeasureTextEx(bubbleFont, notice, size, scale);
    const float pad = 6.0f * scale;
    const Vector2 at = {box.x + 3.0f * pad, box.y + 3.0f * pad};
    DrawRectangleRec(Rectangle{at.x - pad, at.y - pad, text.x + 2.0f * pad, text.y + 2.0f * pad}, MARKER_PLATE);
    DrawTextEx(bubbleFont, notice, at, size, scale, MARKER_INK);
}

float fontSize(int multiple, float scale)
{
    return static_cast<float>(bubbleFont.baseSize > 0 ? bubbleFont.baseSize : 16) * static_cast<float>(multiple) * scale;
}

void drawCentred(const Rectangle &box, const char *text, float y, int multiple, float scale, Color ink)
{
    const float size = fontSize(multiple, scale);
    const Vector2 measured = MeasureTextEx(bubbleFont, text, size, scale);
    DrawTextEx(bubbleFont, text, Vector2{box.x + (box.width - measured.x) / 2.0f, box.y + y * scale}, size, scale, ink);
}

void drawPaused(const Rectangle &box, float scale)
{
    DrawRectangleRec(box, DIM);
    // A dark plate under the word and its keys: the racks behind them are busy with
    // white labels, which read through even dimmed.
    DrawRectangleRec(Rectangle{box.x + 360.0f * scale, box.y + 376.0f * scale, 560.0f * scale, 170.0f * scale},
                     MARKER_PLATE);
    drawCentred(box, "PAUSED", 400.0f, 4, scale, PAUSE_INK);
    drawCentred(box, "P TO GO ON      ESC TO QUIT", 500.0f, 1, scale, MARKER_INK);
}

void drawPanel(const Rectangle &box, float scale)
{
    DrawRectangleRec(box, PANEL_DIM);
    drawCentred(box, panelHeading, 200.0f, 4, scale, PAUSE_INK);
    const float size = fontSize(2, scale);
    for (int i = 0; i < panelCount; i++) {
        // Settings' few lines spaced out; the hall of fame's ten closer and further left.
        const bool table = panelChosen < 0;
        const Vector2 at = {box.x + (table ? 110.0f : 240.0f) * scale,
                            box.y + (table ? 320.0f + 52.0f * static_cast<float>(i) : 340.0f + 64.0f * static_cast<float>(i)) * scale};
        const bool chosen = i == panelChosen;
        if (chosen) DrawTextEx(bubbleFont, ">", Vector2{at.x - 40.0f * scale, at.y}, size, scale, MARKER_INK);
        DrawTextEx(bubbleFont, panelLines[i], at, size, scale, chosen ? MARKER_INK : PAUSE_INK);
    }
    if (panelChosen >= 0) drawCentred(box, "UP DOWN CHOOSE   LEFT RIGHT OR Z CHANGE   S BACK", 840.0f, 1, scale, MARKER_INK);
    // At the font's own size and in a quiet grey, in the gap between the line of keys and the
    // title's prompt board at the bottom: there for whoever reports a fault, out of the
    // player's way. The volume flashes in the bottom right corner, the file notice at the top.
    if (panelCorner[0] != '\0') {
        DrawTextEx(bubbleFont, panelCorner, Vector2{box.x + 24.0f * scale, box.y + 876.0f * scale}, fontSize(1, scale),
                   scale, CORNER_INK);
    }
}

void drawFlash(const Rectangle &box, float scale)
{
    const float size = fontSize(2, scale);
    const Vector2 text = MeasureTextEx(bubbleFont, flash, size, scale);
    const float pad = 8.0f * scale;
    const Vector2 at = {box.x + box.width - text.x - 3.0f * pad, box.y + box.height - text.y - 3.0f * pad};
    DrawRectangleRec(Rectangle{at.x - pad, at.y - pad, text.x + 2.0f * pad, text.y + 2.0f * pad}, MARKER_PLATE);
    DrawTextEx(bubbleFont, flash, at, size, scale, MARKER_INK);
}

} // namespace

void drawOverlay()
{
    const bool showNotice = notice[0] != '\0' && screenMode == SCREEN_TITLE;
    if (marker[0] == '\0' && !showNotice && !pausedShown && flash[0] == '\0' && panelHeading[0] == '\0') return;
    const Rectangle box = letterboxFor(GetRenderWidth(), GetRenderHeight());
    const float scale = box.width / static_cast<float>(FRAME_WIDTH);
    if (pausedShown) drawPaused(box, scale);
    if (panelHeading[0] != '\0') drawPanel(box, scale);
    if (flash[0] != '\0') drawFlash(box, scale);
    if (showNotice) drawNotice(box, scale);
    if (marker[0] == '\0') return;
    // Twice the font's own size, on a dark plate so it reads over any part of the room.
    const float size = static_cast<float>(bubbleFont.baseSize > 0 ? bubbleFont.baseSize : 16) * 2.0f * scale;
    const Vector2 text = MeasureTextEx(bubbleFont, marker, size, scale);
    const float pad = 8.0f * scale;
    const Vector2 at = {box.x + box.width - text.x - 3.0f * pad, box.y + 3.0f * pad};
    DrawRectangleRec(Rectangle{at.x - pad, at.y - pad, text.x + 2.0f * pad, text.y + 2.0f * pad}, MARKER_PLATE);
    DrawTextEx(bubbleFont, marker, at, size, scale, MARKER_INK);
}
