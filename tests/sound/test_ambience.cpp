/*
 * Builds WAV files in memory and checks how the ambience loop reads them. readAmbienceWave is
 * tested directly on accepted and refused shapes. Temp files then drive startAmbience through the
 * fake audio stream, checking that the loop plays on without a gap, the volume is clamped, and a
 * missing or broken file opens nothing.
 */
#include "game_fixture.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sound/ambience.h"

namespace {

// Little-endian, as WAV headers and 16-bit samples are stored.
void put16(std::string &s, unsigned v) { s += char(v & 255); s += char((v >> 8) & 255); }
void put32(std::string &s, unsigned v) { put16(s, v & 0xffff); put16(s, v >> 16); }

struct WaveShape {
    unsigned format = 1, channels = 1, rate = 22050, bits = 16;
    unsigned frames = 4000;
    bool dataFirst = false;
    long cutAtEnd = 0;      // bytes taken off the end of the file
};

// A WAV file as the generator writes one, or bent as the shape says; sample i is i - 2000.
std::string wave(const WaveShape &w)
{
    std::string fmt = "fmt ", data = "data";
    put32(fmt, 16);
    put16(fmt, w.format);
    put16(fmt, w.channels);
    put32(fmt, w.rate);
    put32(fmt, w.rate * w.channels * w.bits / 8);
    put16(fmt, w.channels * w.bits / 8);
    put16(fmt, w.bits);
    // The data chunk always holds frames 16-bit values. Stereo or 8-bit shapes change only the fmt
    // chunk, which is enough to be refused.
    put32(data, w.frames * 2);
    // The unsigned wrap turns i - 2000 into its 16-bit two's complement, so sample 0 reads back as
    // -2000.
    for (unsigned i = 0; i < w.frames; i++) put16(data, (i - 2000) & 0xffff);
    std::string body = "WAVE" + (w.dataFirst ? data + fmt : fmt + data);
    std::string file = "RIFF";
    // The RIFF size is written before any cut, so a cut file claims more than it holds.
    put32(file, static_cast<unsigned>(body.size()));
    file += body;
    file.resize(file.size() - w.cutAtEnd);
    return file;
}

std::string tempFile(const std::string &bytes)
{
    // mkstemp replaces the trailing XXXXXX in place; the caller removes the file.
    char path[] = "/tmp/bottlebat-ambience-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    FILE *f = fdopen(fd, "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

} // namespace

TEST(AmbienceWave, RefusesWhatIsNotALoopAndSaysWhy)
{
    struct Case {
        const char *what;
        std::string bytes;
        unsigned frames;     // 0: refused
        const char *reason;  // part of the refusal
    };
    WaveShape stereo, eightBit, tooFast, dataFirst, cut, tiny, compressed;
    stereo.channels = 2;
    eightBit.bits = 8;
    tooFast.rate = 200000;
    dataFirst.dataFirst = true;
    // 1001 bytes is 500.5 samples, so 501 samples are lost and 3499 whole ones remain.
    cut.cutAtEnd = 1001;  // half a sample lost too
    tiny.frames = 100;
    compressed.format = 3;
    const Case cases[] = {
        {"the generator's own", wave(WaveShape{}), 4000, ""},
        {"not RIFF", "RIFX" + wave(WaveShape{}).substr(4), 0, "not a WAV"},
        {"empty", "", 0, "not a WAV"},
        {"stereo", wave(stereo), 0, "16-bit mono"},
        {"8-bit", wave(eightBit), 0, "16-bit mono"},
        {"floats", wave(compressed), 0, "16-bit mono"},
        {"a rate no card plays", wave(tooFast), 0, "200000 Hz"},
        {"samples before format", wave(dataFirst), 0, "before their format"},
        {"cut short: keeps what it holds", wave(cut), 4000 - 501, ""},
        {"a blip, not a loop", wave(tiny), 0, "only 100 samples"},
        {"no samples", wave(WaveShape{}).substr(0, 36), 0, "no samples"},
    };
    for (const Case &c : cases) {
        unsigned rate = 0;
        const unsigned char *samples = nullptr;
        char error[200] = "";
        const unsigned frames = readAmbienceWave(reinterpret_cast<const unsigned char *>(c.bytes.data()),
                                                 c.bytes.size(), &rate, &samples, error, sizeof error);
        EXPECT_EQ(frames, c.frames) << c.what << ": " << error;
        // An empty reason is found in any message, so accepted cases are judged by their frame
        // count alone.
        EXPECT_NE(std::strstr(error, c.reason), nullptr) << c.what << ": " << error;
    }
}

TEST_F(GameTest, AmbienceLoopsRoundItsEndWithoutAGap)
{
    // Whatever loop the game's own start-up began is stopped first.
    stopAmbience();
    fake::reset();
    const std::string path = tempFile(wave(WaveShape{}));
    startAmbience(path.c_str());
    ASSERT_NE(fake::audioCallback, nullptr);
    const fake::Call opened = fake::callsNamed("LoadAudioStream").at(0);
    EXPECT_EQ(std::vector<float>(opened.f, opened.f + 3), (std::vector<float>{22050, 16, 1}));
    EXPECT_EQ(fake::callsNamed("PlayAudioStream").size(), 1u);

    // Asked for in pieces that do not divide the loop, as a sound card does: every sample
    // follows the one before round and round, the end running straight into the start.
    std::vector<int16_t> heard;
    // These pieces total 8777 samples, wrapping past the 4000-sample end twice at points no piece
    // boundary shares.
    for (unsigned ask : {1000u, 2999u, 4000u, 1u, 777u}) {
        std::vector<int16_t> piece(ask);
        fake::audioCallback(piece.data(), ask);
        heard.insert(heard.end(), piece.begin(), piece.end());
    }
    for (size_t i = 0; i < heard.size(); i++) ASSERT_EQ(heard[i], static_cast<int16_t>(i % 4000 - 2000)) << i;

    setAmbienceVolume(1.7f);
    EXPECT_EQ(ambienceVolume(), 1.0f);
    setAmbienceVolume(0.25f);
    EXPECT_EQ(fake::callsNamed("SetAudioStreamVolume").back().f[0], 0.25f);
    stopAmbience();
    EXPECT_EQ(fake::callsNamed("UnloadAudioStream").size(), 1u);
    std::remove(path.c_str());
}

TEST_F(GameTest, AMissingOrBrokenAmbienceLeavesTheGameSilentOfItOnly)
{
    WaveShape stereo;
    stereo.channels = 2;
    const std::string broken = tempFile(wave(stereo));
    stopAmbience();
    // After a failed start, pause, volume and stop are each called once more, and none of them may
    // reach an audio stream.
    for (const std::string &path : {std::string("/nonexistent/bar_ambience.wav"), broken}) {
        fake::reset();
        startAmbience(path.c_str());
        EXPECT_TRUE(fake::callsNamed("LoadAudioStream").empty()) << path;
        EXPECT_EQ(fake::audioCallback, nullptr) << path;
        pauseAmbience(true);
        setAmbienceVolume(0.5f);
        stopAmbience();
        EXPECT_TRUE(fake::callsNamed("PauseAudioStream").empty() && fake::callsNamed("UnloadAudioStream").empty());
    }
    std::remove(broken.c_str());
}
