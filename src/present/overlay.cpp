#include "present/overlay.h"

#include <cstdio>

#include "raylib.h"
#include "shell/assets.h"
#include "shell/window.h"

namespace {

char marker[32] = "";

constexpr Color MARKER_INK = {255, 236, 96, 255};
constexpr Color MARKER_PLATE = {20, 12, 16, 190};

} // namespace

void setOverlayMarker(const char *text) { std::snprintf(marker, sizeof marker, "%s", text != nullptr ? text : ""); }

void drawOverlay()
{
    if (marker[0] == '\0') return;
    const Rectangle box = letterboxFor(GetRenderWidth(), GetRenderHeight());
    const float scale = box.width / static_cast<float>(FRAME_WIDTH);
    // Twice the font's own size, on a dark plate so it reads over any part of the room.
    const float size = static_cast<float>(bubbleFont.baseSize > 0 ? bubbleFont.baseSize : 16) * 2.0f * scale;
    const Vector2 text = MeasureTextEx(bubbleFont, marker, size, scale);
    const float pad = 8.0f * scale;
    const Vector2 at = {box.x + box.width - text.x - 3.0f * pad, box.y + 3.0f * pad};
    DrawRectangleRec(Rectangle{at.x - pad, at.y - pad, text.x + 2.0f * pad, text.y + 2.0f * pad}, MARKER_PLATE);
    DrawTextEx(bubbleFont, marker, at, size, scale, MARKER_INK);
}
