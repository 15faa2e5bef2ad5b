/*
 * Stands in for raylib's C functions so the game's own sources can run in tests without a window,
 * a sound device or a GPU. Each call goes into `fake::calls` while `recording` is set, with its
 * numbers and the path or text that goes with it, and input comes from state the test sets: held
 * and pressed keys, controllers, scripted random values and the window's size and focus. Textures,
 * fonts, shaders and sounds all take ids from one counter, and loaded paths are kept by id so that
 * later draw and play calls can record which file they used. Tests call `reset()` between cases,
 * and `onFrameEnd` runs inside `EndDrawing`, so a test can act once per frame.
 */
#include "fake_raylib.h"

#include <cstdlib>
#if defined(_WIN32)
#include <direct.h>
#include <process.h>
#endif

#include <cstdio>
#include <cstring>
#include <map>

namespace {

// Whatever links the stand-in is a test: what the game keeps goes to a folder of the
// test's own, never to the real home, even when the test is run by hand.
struct KeepDataOutOfHome {
    // Runs while the program's static objects are built, so the data folder is already chosen
    // before the game first looks for it.
    KeepDataOutOfHome()
    {
        const char *chosen = getenv("BOTTLEBAT_DATA_DIR");
        // A non-empty value already set is kept, so a test that points the data somewhere else
        // keeps its own folder; an empty value counts as unset.
        if (chosen != nullptr && chosen[0] != '\0') return;
#if defined(_WIN32)
        // Under wine or on Windows: a folder in the temporary folder, one per process.
        static char folder[512];
        const char *temporary = getenv("TEMP");
        // With no TEMP the current folder is used instead; the process id keeps two test runs
        // apart. The result of `_mkdir` is not checked.
        snprintf(folder, sizeof folder, "%s\\bottlebat-test-data-%d", temporary ? temporary : ".", _getpid());
        _mkdir(folder);
        _putenv_s("BOTTLEBAT_DATA_DIR", folder);
#else
        // `mkdtemp` replaces the XXXXXX in place, so the name must be a writable array; if it
        // fails, the variable stays unset.
        static char folder[] = "/tmp/bottlebat-test-data-XXXXXX";
        if (mkdtemp(folder) != nullptr) setenv("BOTTLEBAT_DATA_DIR", folder, 1);
#endif
    }
} keepDataOutOfHome;

} // namespace

namespace fake {

std::vector<Call> calls;
bool recording = true;
long frames = 0;
bool closeRequested = false;
std::deque<int> scriptedRandom;
std::function<int(int, int)> randomFallback;
std::function<void(long)> onFrameEnd;
std::function<void(unsigned int)> onRandomSeed;
std::vector<int> randomRequests;
AudioCallback audioCallback = nullptr;
// These start values match what `reset()` puts back.
int renderWidth = 1280, renderHeight = 960;
int monitorWidth = 1920, monitorHeight = 1080;
bool fullscreen = false;
bool windowFocused = true;
bool windowMinimized = false;

namespace {
// Indexed by key code 0..511; codes outside that range are ignored by every setter and read as not
// held.
bool keys[512];
// Set by `pressKey` and cleared by the `IsKeyPressed` call that reads it, so each press is seen
// once.
bool keysPressed[512];
constexpr int PADS = 4;
constexpr int PAD_BUTTONS = 32;
constexpr int PAD_AXES = 8;
bool padPresent[PADS];
bool padButtons[PADS][PAD_BUTTONS];
float padAxes[PADS][PAD_AXES];
// The window's own size, kept apart from the render size so that leaving borderless mode gives it
// back.
int windowedWidth = 1280, windowedHeight = 960;
bool validPad(int pad) { return pad >= 0 && pad < PADS; }
// Shared by textures, render textures, fonts, shaders and sounds, so no two loads get the same id.
// It starts at 1, which leaves 0 to mean a failed load.
unsigned int nextId = 1;
std::map<unsigned int, std::string> texturePaths;
std::map<unsigned int, std::string> soundPaths;
// xorshift state; it must never be 0, since 0 would stay 0 at every step.
uint64_t rngState = 0x9E3779B97F4A7C15ull;

// Takes plain C strings so that nothing is built (or allocated) while recording is off.
void record(const char *fn, const char *text = "", unsigned int id = 0, std::initializer_list<float> f = {},
            Color color = {0, 0, 0, 0})
{
    if (!recording) return;
    Call c;
    c.fn = fn;
    c.text = text;
    c.id = id;
    int i = 0;
    for (float v : f) {
        // Only the first 12 numbers are kept; the longest caller here, `DrawTexturePro`, passes
        // 11.
        if (i < 12) c.f[i++] = v;
    }
    c.color = color;
    calls.push_back(c);
}

// Reads a PNG's size from its header, as the real loader would find it; 0 x 0 when unreadable.
void pngSize(const char *path, int &w, int &h)
{
    w = h = 0;
    FILE *f = fopen(path, "rb");
    if (!f) return;
    unsigned char b[24];
    // A PNG begins with a byte and then the letters "PNG". The width and height follow in the IHDR
    // chunk as big-endian 32-bit values at bytes 16..23, so bytes 00 00 01 00 read as 256.
    if (fread(b, 1, 24, f) == 24 && memcmp(b + 1, "PNG", 3) == 0) {
        w = (b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19];
        h = (b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23];
    }
    fclose(f);
}
} // namespace

const char *textureName(unsigned int id)
{
    // With recording off there is no map lookup. The pointer returned points into the map's entry.
    if (!recording) return "";
    auto it = texturePaths.find(id);
    return it == texturePaths.end() ? "" : it->second.c_str();
}

const char *soundName(const Sound &sound)
{
    if (!recording) return "";
    auto it = soundPaths.find(sound.frameCount);
    return it == soundPaths.end() ? "" : it->second.c_str();
}

void setKey(int key, bool down)
{
    if (key >= 0 && key < 512) keys[key] = down;
}
std::deque<int> keyQueue; // what GetKeyPressed hands out, as raylib's own queue

void releaseAllKeys()
{
    memset(keys, 0, sizeof keys);
    memset(keysPressed, 0, sizeof keysPressed);
    keyQueue.clear();
}

void pressKey(int key)
{
    if (key >= 0 && key < 512) keysPressed[key] = true;
    // Key 0 is not queued, because `GetKeyPressed` answers 0 for an empty queue.
    if (key > 0 && key < 512) keyQueue.push_back(key);
}
void plugGamepad(int pad, bool present)
{
    if (validPad(pad)) padPresent[pad] = present;
}
void setGamepadButton(int pad, int button, bool down)
{
    if (validPad(pad) && button >= 0 && button < PAD_BUTTONS) padButtons[pad][button] = down;
}
void setGamepadAxis(int pad, int axis, float value)
{
    if (validPad(pad) && axis >= 0 && axis < PAD_AXES) padAxes[pad][axis] = value;
}
bool keyDown(int key) { return key >= 0 && key < 512 && keys[key]; }

// `nextId`, the path maps and the generator state are left as they are, so ids keep growing across
// tests and an old id never names a new file.
void reset()
{
    calls.clear();
    recording = true;
    frames = 0;
    closeRequested = false;
    audioCallback = nullptr;
    scriptedRandom.clear();
    randomFallback = nullptr;
    onFrameEnd = nullptr;
    onRandomSeed = nullptr;
    randomRequests.clear();
    releaseAllKeys();
    memset(padPresent, 0, sizeof padPresent);
    memset(padButtons, 0, sizeof padButtons);
    memset(padAxes, 0, sizeof padAxes);
    // The windowed size goes back too, so a later toggle out of borderless returns to 1280 x 960.
    renderWidth = windowedWidth = 1280;
    renderHeight = windowedHeight = 960;
    monitorWidth = 1920;
    monitorHeight = 1080;
    fullscreen = false;
    windowFocused = true;
    windowMinimized = false;
}

std::vector<Call> callsNamed(const std::string &fn)
{
    std::vector<Call> out;
    for (const Call &c : calls)
        if (c.fn == fn) out.push_back(c);
    return out;
}

std::string pathOfSound(const Sound &sound)
{
    auto it = soundPaths.find(sound.frameCount);
    return it == soundPaths.end() ? std::string() : it->second;
}

std::string pathOfTexture(unsigned int id)
{
    auto it = texturePaths.find(id);
    return it == texturePaths.end() ? std::string() : it->second;
}

std::vector<std::string> playedSounds()
{
    std::vector<std::string> out;
    for (const Call &c : calls)
        if (c.fn == "PlaySound") out.push_back(c.text);
    return out;
}

// A seed of 0 becomes 1 so that the generator never gets stuck at 0.
void seedRandom(uint64_t seed) { rngState = seed ? seed : 1; }

int seededRandom(int min, int max)
{
    // One xorshift64 step, with shifts of 13, 7 and 17.
    rngState ^= rngState << 13;
    rngState ^= rngState >> 7;
    rngState ^= rngState << 17;
    // The range is worked out in 64 bits so that max - min + 1 cannot overflow an int. For min -5
    // and max 5, the span is 11 and the result is -5 + state % 11, which lies in -5..5.
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - min + 1);
    return static_cast<int>(min + static_cast<int64_t>(rngState % span));
}

} // namespace fake

using fake::record;

extern "C" {

void InitWindow(int width, int height, const char *title)
{
    record("InitWindow", title, 0, {static_cast<float>(width), static_cast<float>(height)});
}
void CloseWindow(void)
{
    record("CloseWindow");
    // Seen by tests that watch the process end: what was released before the window closed.
    size_t textures = 0, fonts = 0, sounds = 0;
    // Each comparison adds 0 or 1. Only calls made while recording was on are counted.
    for (const fake::Call &c : fake::calls) {
        textures += c.fn == "UnloadTexture";
        fonts += c.fn == "UnloadFont";
        sounds += c.fn == "UnloadSound";
    }
    fprintf(stderr, "fake: CloseWindow after unloading %zu textures, %zu fonts, %zu sounds\n", textures, fonts, sounds);
}
bool WindowShouldClose(void) { return fake::closeRequested; }
// The log says nothing the tests look at.
void TraceLog(int, const char *, ...) {}
void InitAudioDevice(void) { record("InitAudioDevice"); }
bool IsAudioDeviceReady(void) { return true; }
void SetTargetFPS(int fps) { record("SetTargetFPS", "", 0, {static_cast<float>(fps)}); }
void HideCursor(void) { record("HideCursor"); }
float GetFrameTime(void) { return 1.0f / 60.0f; }

bool IsKeyDown(int key) { return fake::keyDown(key); }
bool IsKeyPressed(int key)
{
    // Answers true once for each press, then clears the flag.
    if (key < 0 || key >= 512 || !fake::keysPressed[key]) return false;
    fake::keysPressed[key] = false;
    return true;
}

bool IsGamepadAvailable(int gamepad) { return fake::validPad(gamepad) && fake::padPresent[gamepad]; }
bool IsGamepadButtonDown(int gamepad, int button)
{
    return fake::validPad(gamepad) && button >= 0 && button < fake::PAD_BUTTONS && fake::padButtons[gamepad][button];
}
// The stand-in's buttons are only ever held: none goes down between two frames.
bool IsGamepadButtonPressed(int gamepad, int button)
{
    (void)gamepad;
    (void)button;
    return false;
}
float GetGamepadAxisMovement(int gamepad, int axis)
{
    return fake::validPad(gamepad) && axis >= 0 && axis < fake::PAD_AXES ? fake::padAxes[gamepad][axis] : 0.0f;
}

int GetKeyPressed(void)
{
    if (fake::keyQueue.empty()) return 0;
    const int key = fake::keyQueue.front();
    fake::keyQueue.pop_front();
    return key;
}
int GetGamepadButtonPressed(void) { return 0; }

bool IsWindowState(unsigned int flags)
{
    return (flags & FLAG_BORDERLESS_WINDOWED_MODE) != 0 && fake::fullscreen;
}
// Exclusive fullscreen is never reported: `fake::fullscreen` follows borderless mode only.
bool IsWindowFullscreen(void) { return false; }
bool IsWindowFocused(void) { return fake::windowFocused; }
bool IsWindowMinimized(void) { return fake::windowMinimized; }
void SetMasterVolume(float volume) { record("SetMasterVolume", "", 0, {volume}); }
void PauseSound(Sound sound) { record("PauseSound", fake::soundName(sound)); }
void ResumeSound(Sound sound) { record("ResumeSound", fake::soundName(sound)); }

void SetWindowState(unsigned int flags) { record("SetWindowState", "", 0, {static_cast<float>(flags)}); }
void SetWindowMinSize(int width, int height)
{
    record("SetWindowMinSize", "", 0, {static_cast<float>(width), static_cast<float>(height)});
}
void SetWindowSize(int width, int height)
{
    record("SetWindowSize", "", 0, {static_cast<float>(width), static_cast<float>(height)});
    // The render size follows at once, even while borderless; it shows the monitor size again only
    // after a toggle out and back in.
    fake::renderWidth = fake::windowedWidth = width;
    fake::renderHeight = fake::windowedHeight = height;
}
void SetWindowPosition(int x, int y) { record("SetWindowPosition", "", 0, {static_cast<float>(x), static_cast<float>(y)}); }
void ToggleBorderlessWindowed(void)
{
    record("ToggleBorderlessWindowed");
    fake::fullscreen = !fake::fullscreen;
    // For example, 1280 x 960 on a 1920 x 1080 monitor renders at 1920 x 1080 after one toggle and
    // at 1280 x 960 after the next.
    fake::renderWidth = fake::fullscreen ? fake::monitorWidth : fake::windowedWidth;
    fake::renderHeight = fake::fullscreen ? fake::monitorHeight : fake::windowedHeight;
}
void *GetWindowHandle(void) { return nullptr; }
bool IsWindowReady(void) { return true; }
void WaitTime(double seconds) { (void)seconds; }
void PollInputEvents(void) {}
int GetRenderWidth(void) { return fake::renderWidth; }
// The stand-in's screen has no high-density scaling: window and drawable sizes agree.
int GetScreenWidth(void) { return fake::renderWidth; }
int GetScreenHeight(void) { return fake::renderHeight; }
int GetRenderHeight(void) { return fake::renderHeight; }
int GetCurrentMonitor(void) { return 0; }
Vector2 GetMonitorPosition(int monitor)
{
    (void)monitor;
    return Vector2{0.0f, 0.0f};
}
int GetMonitorWidth(int monitor)
{
    (void)monitor;
    return fake::monitorWidth;
}
int GetMonitorHeight(int monitor)
{
    (void)monitor;
    return fake::monitorHeight;
}
void ClearBackground(Color color) { record("ClearBackground", "", 0, {}, color); }
void SetTextureFilter(Texture2D texture, int filter)
{
    record("SetTextureFilter", "", texture.id, {static_cast<float>(filter)});
}

void SetRandomSeed(unsigned int seed)
{
    record("SetRandomSeed", "", 0, {static_cast<float>(seed)});
    if (fake::onRandomSeed) fake::onRandomSeed(seed);
}
int GetRandomValue(int min, int max)
{
    // Each request adds its min and then its max, but only while recording, so pairs stay aligned
    // at even positions.
    if (fake::recording) {
        fake::randomRequests.push_back(min);
        fake::randomRequests.push_back(max);
    }
    // The script comes first and its values are not held to the range. With a script of {3},
    // `GetRandomValue(0, 1)` returns 3. After the script, the fallback decides, and with neither
    // the answer is min.
    if (!fake::scriptedRandom.empty()) {
        int v = fake::scriptedRandom.front();
        fake::scriptedRandom.pop_front();
        return v;
    }
    if (fake::randomFallback) return fake::randomFallback(min, max);
    return min;
}

Texture2D LoadTexture(const char *fileName)
{
    // A file with no readable PNG header keeps id 0 and gets no path entry, but the load is still
    // recorded.
    Texture2D t = {};
    int w, h;
    fake::pngSize(fileName, w, h);
    if (w > 0) {
        t.id = fake::nextId++;
        t.width = w;
        t.height = h;
        t.mipmaps = 1;
        t.format = PIXELFORMAT_UNCOMPRESSED_R8G8B8A8;
        fake::texturePaths[t.id] = fileName;
    }
    record("LoadTexture", fileName, t.id);
    return t;
}
void UnloadTexture(Texture2D texture) { record("UnloadTexture", fake::textureName(texture.id), texture.id); }

RenderTexture2D LoadRenderTexture(int width, int height)
{
    RenderTexture2D r = {};
    // One id for the framebuffer and one for its texture, both from the shared counter.
    r.id = fake::nextId++;
    r.texture.id = fake::nextId++;
    r.texture.width = width;
    r.texture.height = height;
    record("LoadRenderTexture", "", r.id, {static_cast<float>(width), static_cast<float>(height)});
    return r;
}

Font LoadFont(const char *fileName)
{
    Font f = {};
    int w, h;
    fake::pngSize(fileName, w, h);
    // The game's fonts are square-celled: 16 for the bubble face, 5 for the square one.
    f.baseSize = strstr(fileName, "square") ? 5 : 16;
    f.texture.id = fake::nextId++;
    f.glyphCount = 95;
    record("LoadFont", fileName, f.texture.id, {static_cast<float>(f.baseSize)});
    return f;
}
void UnloadFont(Font font) { record("UnloadFont", "", font.texture.id); }

Vector2 MeasureTextEx(Font font, const char *text, float fontSize, float spacing)
{
    (void)font;
    // For "abc" at size 16 with spacing 2: 3 x 16 + 2 x 2 = 52 wide and 16 high. Empty text
    // measures 0 wide.
    const float n = static_cast<float>(strlen(text));
    // Monospaced square glyphs: n glyphs of fontSize plus the gaps between them.
    return Vector2{n * fontSize + (n > 0 ? (n - 1) * spacing : 0.0f), fontSize};
}
void DrawRectangleRec(Rectangle rec, Color color)
{
    record("DrawRectangleRec", "", 0, {rec.x, rec.y, rec.width, rec.height}, color);
}
void DrawTextEx(Font font, const char *text, Vector2 position, float fontSize, float spacing, Color tint)
{
    record("DrawTextEx", text, font.texture.id, {position.x, position.y, fontSize, spacing}, tint);
}

Shader LoadShader(const char *vsFileName, const char *fsFileName)
{
    Shader s = {};
    s.id = fake::nextId++;
    // Recorded as "vertex|fragment". A null vertex file shows as "(default)" and a null fragment
    // file as nothing after the bar.
    const std::string files = std::string(vsFileName ? vsFileName : "(default)") + "|" + (fsFileName ? fsFileName : "");
    record("LoadShader", files.c_str(), s.id);
    return s;
}
int GetShaderLocation(Shader shader, const char *uniformName)
{
    record("GetShaderLocation", uniformName, shader.id);
    // Fixed locations for the two uniforms the tests know; any other name answers -1, which raylib
    // uses for a uniform it cannot find.
    if (strcmp(uniformName, "seconds") == 0) return 5;
    if (strcmp(uniformName, "strength") == 0) return 6;
    return -1;
}
void SetShaderValue(Shader shader, int locIndex, const void *value, int uniformType)
{
    float v = 0.0f;
    // Only a float uniform has its value copied out; other types record 0.
    if (uniformType == SHADER_UNIFORM_FLOAT) memcpy(&v, value, sizeof v);
    record("SetShaderValue", "", shader.id, {static_cast<float>(locIndex), v, static_cast<float>(uniformType)});
}
void BeginShaderMode(Shader shader) { record("BeginShaderMode", "", shader.id); }
void EndShaderMode(void) { record("EndShaderMode"); }

void BeginDrawing(void) { record("BeginDrawing"); }
void EndDrawing(void)
{
    record("EndDrawing");
    // The counter goes up before the hook runs, so the hook sees 1 on the first frame. The call is
    // recorded before the hook, which may throw `StopFlow`.
    fake::frames++;
    if (fake::onFrameEnd) fake::onFrameEnd(fake::frames);
}
void BeginMode2D(Camera2D camera)
{
    record("BeginMode2D", "", 0,
           {camera.offset.x, camera.offset.y, camera.target.x, camera.target.y, camera.rotation, camera.zoom});
}
void EndMode2D(void) { record("EndMode2D"); }
void BeginTextureMode(RenderTexture2D target) { record("BeginTextureMode", "", target.id); }
void EndTextureMode(void) { record("EndTextureMode"); }

void DrawTexture(Texture2D texture, int posX, int posY, Color tint)
{
    record("DrawTexture", fake::textureName(texture.id), texture.id,
           {static_cast<float>(posX), static_cast<float>(posY)}, tint);
}
void DrawTextureEx(Texture2D texture, Vector2 position, float rotation, float scale, Color tint)
{
    record("DrawTextureEx", fake::textureName(texture.id), texture.id, {position.x, position.y, rotation, scale},
           tint);
}
void DrawTextureRec(Texture2D texture, Rectangle source, Vector2 position, Color tint)
{
    record("DrawTextureRec", fake::textureName(texture.id), texture.id,
           {source.x, source.y, source.width, source.height, position.x, position.y}, tint);
}
void DrawTexturePro(Texture2D texture, Rectangle source, Rectangle dest, Vector2 origin, float rotation, Color tint)
{
    record("DrawTexturePro", fake::textureName(texture.id), texture.id,
           {source.x, source.y, source.width, source.height, dest.x, dest.y, dest.width, dest.height, origin.x,
            origin.y, rotation},
           tint);
}

Color Fade(Color color, float alpha)
{
    // Alpha is clamped to 0..1 and then scaled with truncation: 0.5 gives 127.
    if (alpha < 0.0f) alpha = 0.0f;
    if (alpha > 1.0f) alpha = 1.0f;
    return Color{color.r, color.g, color.b, static_cast<unsigned char>(255.0f * alpha)};
}

Sound LoadSound(const char *fileName)
{
    Sound s = {};
    // A sound counts as loaded if its file opens. A missing file leaves the id at 0 and no path
    // entry.
    FILE *f = fopen(fileName, "rb");
    if (f) {
        fclose(f);
        // The frame count doubles as the sound's identity here.
        s.frameCount = fake::nextId++;
        fake::soundPaths[s.frameCount] = fileName;
    }
    record("LoadSound", fileName, s.frameCount);
    return s;
}
void UnloadSound(Sound sound) { record("UnloadSound", fake::soundName(sound), sound.frameCount); }
void PlaySound(Sound sound) { record("PlaySound", fake::soundName(sound), sound.frameCount); }
void SetSoundVolume(Sound sound, float volume) { record("SetSoundVolume", fake::soundName(sound), sound.frameCount, {volume}); }
void SetSoundPitch(Sound sound, float pitch) { record("SetSoundPitch", fake::soundName(sound), sound.frameCount, {pitch}); }

AudioStream LoadAudioStream(unsigned int sampleRate, unsigned int sampleSize, unsigned int channels)
{
    AudioStream s = {};
    s.sampleRate = sampleRate;
    s.sampleSize = sampleSize;
    s.channels = channels;
    // Any non-null buffer marks the stream as open.
    s.buffer = reinterpret_cast<rAudioBuffer *>(&fake::audioCallback);
    record("LoadAudioStream", "", 0, {static_cast<float>(sampleRate), static_cast<float>(sampleSize),
                                      static_cast<float>(channels)});
    return s;
}
bool IsAudioStreamValid(AudioStream stream) { return stream.buffer != nullptr; }
void SetAudioStreamCallback(AudioStream, AudioCallback callback)
{
    // Only the latest callback is kept, so a test that pulls samples gets the stream set up last.
    fake::audioCallback = callback;
    record("SetAudioStreamCallback");
}
void PlayAudioStream(AudioStream) { record("PlayAudioStream"); }
void PauseAudioStream(AudioStream) { record("PauseAudioStream"); }
void ResumeAudioStream(AudioStream) { record("ResumeAudioStream"); }
void StopAudioStream(AudioStream) { record("StopAudioStream"); }
void UnloadAudioStream(AudioStream) { record("UnloadAudioStream"); }
void SetAudioStreamVolume(AudioStream, float volume) { record("SetAudioStreamVolume", "", 0, {volume}); }

} // extern "C"
