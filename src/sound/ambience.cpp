/*
 * Plays a looping mono 16-bit WAV as background sound through a raylib audio stream whose callback
 * runs on the audio thread. startAmbience reads the whole file into a fixed static buffer,
 * readAmbienceWave checks its RIFF chunks and points loopSamples into that buffer, and the stream
 * then opens at the file's own rate while fillAmbience copies from the loop whenever the device
 * asks. The buffer, loop pointer, frame count and play position are shared with that callback, so
 * the old stream is closed before the buffer is refilled. The volume is kept even with no stream
 * and applied when one starts.
 */
#include "sound/ambience.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "raylib.h"
#include "storage/atomic_file.h"

namespace {

// The loop the generator makes is 16 s at 22,050 Hz (about 700 KB); twice that is room for a
// longer one, and anything larger is not ours.
constexpr unsigned long AMBIENCE_FILE_MAX = 2u * 1024u * 1024u;

// Holds the file from one start to the next; loopSamples points into it, so its bytes must stay
// put while a stream is open.
uint8_t fileBytes[AMBIENCE_FILE_MAX];
const unsigned char *loopSamples = nullptr;
unsigned int loopFrames = 0;
// Only the audio thread moves the play position.
unsigned int playAt = 0;
AudioStream stream{};
bool playing = false;
float volume = 1.0f;

// RIFF numbers are little-endian; the top byte is widened first so a value of 0x80 or more shifts
// as unsigned rather than as int.
uint32_t u32(const unsigned char *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t u16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Called by the audio device whenever it wants more: copies the loop round and round.
void fillAmbience(void *buffer, unsigned int frames)
{
    unsigned char *out = static_cast<unsigned char *>(buffer);
    // Example: a 16 s loop at 22,050 Hz has 352,800 frames; with playAt at 352,000 and 1,024
    // frames asked, 800 are copied, playAt wraps to 0, then the other 224 follow.
    while (frames > 0) {
        unsigned int run = loopFrames - playAt;
        if (run > frames) run = frames;
        // Each frame is one 16-bit sample, two bytes, hence the factor of 2.
        std::memcpy(out, loopSamples + 2ul * playAt, 2ul * run);
        out += 2ul * run;
        frames -= run;
        playAt += run;
        if (playAt >= loopFrames) playAt = 0;
    }
}

} // namespace

// Walks the chunks from offset 12, just past the RIFF header; the format chunk must come first and
// the first data chunk ends the walk.
unsigned int readAmbienceWave(const unsigned char *bytes, unsigned long size, unsigned int *rate,
                              const unsigned char **samples, char *error, unsigned long errorCap)
{
    if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) {
        std::snprintf(error, errorCap, "not a WAV file");
        return 0;
    }
    bool haveFormat = false;
    unsigned long at = 12;
    // Each chunk starts with a 4-byte name and a 4-byte length; room is what the file holds past
    // that header.
    while (at + 8 <= size) {
        const unsigned long length = u32(bytes + at + 4);
        const unsigned char *body = bytes + at + 8;
        const unsigned long room = size - (at + 8);
        if (std::memcmp(bytes + at, "fmt ", 4) == 0) {
            if (length < 16 || length > room) {
                std::snprintf(error, errorCap, "its format chunk is cut short");
                return 0;
            }
            // In the format chunk, format tag 1 means PCM; channels, rate and bits sit at offsets
            // 2, 4 and 14.
            const unsigned int format = u16(body), channels = u16(body + 2), bits = u16(body + 14);
            *rate = u32(body + 4);
            if (format != 1 || channels != 1 || bits != 16) {
                std::snprintf(error, errorCap, "it is not 16-bit mono PCM (format %u, %u channels, %u bits)", format,
                              channels, bits);
                return 0;
            }
            if (*rate < 8000 || *rate > 96000) {
                std::snprintf(error, errorCap, "its rate of %u Hz is not one a sound card plays", *rate);
                return 0;
            }
            haveFormat = true;
        } else if (std::memcmp(bytes + at, "data", 4) == 0) {
            if (!haveFormat) {
                std::snprintf(error, errorCap, "its samples come before their format");
                return 0;
            }
            // A file cut short keeps only the samples it really holds.
            const unsigned long held = length < room ? length : room;
            // Two bytes a frame; an odd last byte is dropped.
            const unsigned int frames = static_cast<unsigned int>(held / 2);
            // At least a tenth of a second: at 22,050 Hz, 2,205 frames.
            if (frames < *rate / 10) {
                std::snprintf(error, errorCap, "it holds only %u samples", frames);
                return 0;
            }
            *samples = body;
            return frames;
        }
        // A chunk longer than the file, before any data chunk, ends the walk with the error below.
        if (length > room) break;
        // RIFF pads each odd-length chunk with one byte, so the next header starts on an even
        // offset.
        at += 8 + length + (length & 1);
    }
    std::snprintf(error, errorCap, haveFormat ? "it has no samples" : "it has no format chunk");
    return 0;
}

void startAmbience(const char *path)
{
    // The audio thread must be done with the old loop before its bytes are overwritten.
    stopAmbience();
    // With no sound card (a server, a bare container) there is nothing to play it on.
    if (!IsAudioDeviceReady()) {
        std::printf("ambience: none, no sound device\n");
        return;
    }
    size_t size = 0;
    char error[300];
    unsigned int rate = 0;
    if (!readWholeFile(path, fileBytes, sizeof fileBytes, &size, error, sizeof error)) {
        std::printf("ambience: none, %s\n", error);
        return;
    }
    char why[200];
    // On success loopSamples points into fileBytes, not into a copy.
    loopFrames = readAmbienceWave(fileBytes, size, &rate, &loopSamples, why, sizeof why);
    if (loopFrames == 0) {
        std::printf("ambience: none, %s: %s\n", path, why);
        return;
    }
    // A new loop plays from its start; set before the callback is installed.
    playAt = 0;
    stream = LoadAudioStream(rate, 16, 1);
    if (!IsAudioStreamValid(stream)) {
        std::printf("ambience: none, the sound device would not open a stream\n");
        return;
    }
    // The callback is in place before play starts, so the first request is served from the loop.
    SetAudioStreamCallback(stream, fillAmbience);
    SetAudioStreamVolume(stream, volume);
    PlayAudioStream(stream);
    playing = true;
}

void setAmbienceVolume(float to)
{
    // Clamped into 0..1: 1.5 becomes 1, -0.2 becomes 0.
    volume = to < 0.0f ? 0.0f : to > 1.0f ? 1.0f : to;
    if (playing) SetAudioStreamVolume(stream, volume);
}

float ambienceVolume() { return volume; }

void pauseAmbience(bool paused)
{
    if (!playing) return;
    if (paused) PauseAudioStream(stream);
    else ResumeAudioStream(stream);
}

void stopAmbience()
{
    // Stopped and unloaded together; playing false means no stream to touch.
    if (!playing) return;
    StopAudioStream(stream);
    UnloadAudioStream(stream);
    playing = false;
}
