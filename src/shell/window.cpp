#include "shell/window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(BOTTLEBAT_SDL)
#include <SDL2/SDL.h>
#endif

namespace {

// Sizes tried in turn when 1280 x 960 does not fit: whole-number fractions
// of the picture keep every drawn pixel the same size on the screen.
constexpr int PREFERRED_WIDTHS[] = {1280, 1120, 1024, 960, 800, 640, 480, 320};

// For how many frames after opening the window watches for the window manager's frame:
// it comes a moment after the window appears, or never on a desktop that draws none.
constexpr int SETTLE_FRAMES = 120;

// Without a way to ask the desktop, a title bar and a task bar take about this much.
constexpr int GUESSED_DECORATION_HEIGHT = 80;

// The window's size the last time it was fitted, and the frames left in
// which a late frame from the window manager may still make the window refit.
int fittedWidth = 0;
int fittedHeight = 0;
int settleFramesLeft = 0;

ScreenRoom roomFromMonitor()
{
    const int monitor = GetCurrentMonitor();
    const Vector2 at = GetMonitorPosition(monitor);
    return ScreenRoom{static_cast<int>(at.x), static_cast<int>(at.y) + GUESSED_DECORATION_HEIGHT / 2,
                      GetMonitorWidth(monitor), GetMonitorHeight(monitor) - GUESSED_DECORATION_HEIGHT};
}

#if defined(BOTTLEBAT_SDL)
// The frame the window manager has put round the window so far; false while it has none.
bool windowFrameKnown(SDL_Window *window, int *top, int *left, int *bottom, int *right)
{
    if (SDL_GetWindowBordersSize(window, top, left, bottom, right) != 0) *top = *left = *bottom = *right = 0;
    return *top + *left + *bottom + *right > 0;
}
#endif

// Where the desktop can say exactly how much room there is (task bars off,
// window frame off, as far as it is known yet), ask it; otherwise fall back on
// the monitor's size. Never waits: a frame that comes later refits the window.
ScreenRoom roomForWindow()
{
#if defined(BOTTLEBAT_SDL)
    SDL_Window *window = static_cast<SDL_Window *>(GetWindowHandle());
    SDL_Rect usable;
    if (window != nullptr && SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(window), &usable) == 0) {
        int top = 0, left = 0, bottom = 0, right = 0;
        windowFrameKnown(window, &top, &left, &bottom, &right);
        return ScreenRoom{usable.x + left, usable.y + top, usable.w - left - right, usable.h - top - bottom};
    }
#endif
    return roomFromMonitor();
}

// The largest picture that fits the room; the window moves only when it changes size,
// so a window of the game's own size stays where the desktop put it.
void fitWindowToRoom()
{
    const ScreenRoom room = roomForWindow();
    int width = FRAME_WIDTH;
    int height = FRAME_HEIGHT;
    chooseWindowSize(room.width, room.height, &width, &height);
    if (width != GetScreenWidth() || height != GetScreenHeight()) {
        SetWindowSize(width, height);
        SetWindowPosition(room.x + (room.width - width) / 2, room.y + (room.height - height) / 2);
    }
    fittedWidth = width;
    fittedHeight = height;
}

// Once the window manager's frame is known the window is fitted again, once. A window
// the player has resized or made fullscreen meanwhile is left as the player has it.
void settleWindowFrame()
{
    if (settleFramesLeft == 0) return;
    settleFramesLeft--;
    if (GetScreenWidth() != fittedWidth || GetScreenHeight() != fittedHeight) {
        settleFramesLeft = 0;
        return;
    }
#if defined(BOTTLEBAT_SDL)
    SDL_Window *window = static_cast<SDL_Window *>(GetWindowHandle());
    int top = 0, left = 0, bottom = 0, right = 0;
    if (window == nullptr || !windowFrameKnown(window, &top, &left, &bottom, &right)) return;
    fitWindowToRoom();
    settleFramesLeft = 0;
#endif
}

#if defined(BOTTLEBAT_SDL)
// Windows a player cannot see: SDL falls back on these when no real display answers.
bool isInvisibleVideoDriver(const char *driver)
{
    return driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}
#endif

// A game running with no window the player can see would only eat a core: say which
// display could not be reached and stop. An invisible driver asked for by name
// (SDL_VIDEODRIVER) is the asker's business.
void requireVisibleWindow()
{
    const char *display = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    const char *why = nullptr;
    if (!IsWindowReady()) why = "no window could be opened";
#if defined(BOTTLEBAT_SDL)
    const char *driver = SDL_GetCurrentVideoDriver();
    const char *asked = std::getenv("SDL_VIDEODRIVER");
    if (why == nullptr && isInvisibleVideoDriver(driver) && (asked == nullptr || std::strcmp(asked, driver) != 0)) {
        why = "no display answered, and SDL fell back on a driver that shows nothing";
    }
#endif
    if (why == nullptr) return;
    std::fprintf(stderr, "bottlebat: cannot open a window: %s (DISPLAY=%s%s%s); start the game from a desktop session\n",
                 why, display != nullptr ? display : "unset", wayland != nullptr ? ", WAYLAND_DISPLAY=" : "",
                 wayland != nullptr ? wayland : "");
    if (IsWindowReady()) CloseWindow();
    std::exit(1);
}

// The picture is sampled pixel for pixel at whole-number scales; between
// them it is blended, which keeps every row and column of the 4x pixel art
// the same width instead of doubling some and dropping others.
// The composed picture is one render target, made with raylib's default
// point sampling, so only a change of scale ever touches the filter.
void matchFilterToScale(const Texture2D &texture, float scale)
{
    static int appliedFilter = TEXTURE_FILTER_POINT;
    const bool whole = scale == static_cast<float>(static_cast<int>(scale));
    const int filter = whole ? TEXTURE_FILTER_POINT : TEXTURE_FILTER_BILINEAR;
    if (filter == appliedFilter) return;
    SetTextureFilter(texture, filter);
    appliedFilter = filter;
}

} // namespace

void chooseWindowSize(int roomWidth, int roomHeight, int *width, int *height)
{
    for (int w : PREFERRED_WIDTHS) {
        const int h = w * 3 / 4;
        if (w <= roomWidth && h <= roomHeight) {
            *width = w;
            *height = h;
            return;
        }
    }
    const Rectangle fit = letterboxFor(roomWidth < 4 ? 4 : roomWidth, roomHeight < 3 ? 3 : roomHeight);
    *width = static_cast<int>(fit.width);
    *height = static_cast<int>(fit.height);
}

Rectangle letterboxFor(int width, int height)
{
    // Whole pixels only, so the picture's edges never fall between two.
    int w = width;
    int h = w * 3 / 4;
    if (h > height) {
        h = height;
        w = h * 4 / 3;
    }
    return Rectangle{static_cast<float>((width - w) / 2), static_cast<float>((height - h) / 2), static_cast<float>(w),
                     static_cast<float>(h)};
}

void openWindow()
{
    InitWindow(FRAME_WIDTH, FRAME_HEIGHT, "KV-412 - Bottlebat");
    requireVisibleWindow();
#if defined(__EMSCRIPTEN__)
    // In the browser the page scales the canvas to its window: the canvas keeps the frame's size.
    return;
#endif
    SetWindowState(FLAG_WINDOW_RESIZABLE);
    SetWindowMinSize(FRAME_WIDTH / 4, FRAME_HEIGHT / 4);
    fitWindowToRoom();
    settleFramesLeft = SETTLE_FRAMES;
}

bool windowShowsFrameAsIs() { return GetRenderWidth() == FRAME_WIDTH && GetRenderHeight() == FRAME_HEIGHT; }

void showFrame(const RenderTexture2D &frame)
{
    const Texture2D &picture = frame.texture;
    // Render targets come out upside down; the negative height turns them right way up.
    const Rectangle source = {0.0f, 0.0f, static_cast<float>(picture.width), -static_cast<float>(picture.height)};
    if (windowShowsFrameAsIs()) {
        matchFilterToScale(picture, 1.0f);
        DrawTextureRec(picture, source, Vector2{0.0f, 0.0f}, WHITE);
        return;
    }
    const Rectangle box = letterboxFor(GetRenderWidth(), GetRenderHeight());
    matchFilterToScale(picture, box.width / static_cast<float>(FRAME_WIDTH));
    DrawTexturePro(picture, source, box, Vector2{0.0f, 0.0f}, 0.0f, WHITE);
}

void tendWindow()
{
#if defined(__EMSCRIPTEN__)
    // In the browser the page owns the canvas's size and fullscreen (its F key and button;
    // F11 is the browser's own).
    return;
#endif
    settleWindowFrame();
    const bool altHeld = IsKeyDown(KEY_LEFT_ALT) || IsKeyDown(KEY_RIGHT_ALT);
    if (IsKeyPressed(KEY_F11) || (altHeld && IsKeyPressed(KEY_ENTER))) ToggleBorderlessWindowed();
}

bool windowIsFullscreen() { return IsWindowState(FLAG_BORDERLESS_WINDOWED_MODE) || IsWindowFullscreen(); }
