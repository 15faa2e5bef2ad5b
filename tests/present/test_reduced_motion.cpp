// Reduced motion: the picture's sway, roll and shake at a quarter of their size, and
// nothing else: the same match, step for step and random draw for random draw.
#include <algorithm>
#include <cmath>
#include <vector>

#include "game_fixture.h"
#include "replay/match_replay.h"
#include "replay/world_fingerprint.h"
#include "shell/match_flow.h"

namespace {

struct Traced {
    std::vector<uint64_t> worlds;
    std::vector<float> cameras; // the rules' camera after every step: offset, rotation, zoom
    float largestShownRoll = 0.0f, largestRoll = 0.0f;
    long randomDraws = 0;
};

class ReducedMotion : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        fake::recording = false;
        useSameRandomEveryMatch();
        feedMatchFrom(SOURCE_LIVE, ReplayHeader{}, nullptr);
    }
    void TearDown() override
    {
        setReducedMotion(false);
        GameTest::TearDown();
    }

    // One match by a bot that lets every pitch go, so the drinks and the sway come.
    Traced play(bool reduced)
    {
        setReducedMotion(reduced);
        randomDraws = 0;
        Traced out;
        fake::onFrameEnd = [&](long) {
            if (screenMode == SCREEN_GAME_OVER) throw fake::StopFlow{};
            out.worlds.push_back(worldFingerprint());
            for (float v : {camera.offset.x, camera.offset.y, camera.rotation, camera.zoom}) out.cameras.push_back(v);
            for (const fake::Call &c : fake::callsNamed("BeginMode2D")) {
                out.largestShownRoll = std::max(out.largestShownRoll, std::fabs(c.f[4]));
            }
            out.largestRoll = std::max(out.largestRoll, std::fabs(camera.rotation));
            fake::calls.clear();
            fake::recording = screenMode == SCREEN_PLAY;
            fake::releaseAllKeys();
            if (screenMode != SCREEN_PLAY) fake::setKey(KEY_Z, (fake::frames / 3) % 2 == 0);
        };
        try {
            runMatchFlow();
        } catch (const fake::StopFlow &) {
        }
        fake::onFrameEnd = nullptr;
        fake::recording = false;
        out.randomDraws = randomDraws;
        return out;
    }
};

TEST_F(ReducedMotion, OnlyThePictureMovesLessTheMatchIsTheSame)
{
    const Traced full = play(false);
    resetMatch();
    instructionsSeen = 0;
    shakeFrames = 0;
    aimInput = 0;
    setHeldControls(0);
    const Traced reduced = play(true);

    ASSERT_GT(full.worlds.size(), 3000u);
    EXPECT_EQ(reduced.worlds, full.worlds);
    EXPECT_EQ(reduced.cameras, full.cameras) << "the rules' camera is the same";
    EXPECT_EQ(reduced.randomDraws, full.randomDraws);
    // The sway rolled the room in both, drawn at full size in one and a quarter in the other.
    ASSERT_GT(full.largestRoll, 0.5f) << "the match never got drunk enough to sway";
    EXPECT_FLOAT_EQ(full.largestShownRoll, full.largestRoll);
    EXPECT_NEAR(reduced.largestShownRoll, reduced.largestRoll / 4.0f, 1e-4f);
}

TEST_F(ReducedMotion, TheShakeAndZoomAreDrawnAtAQuarter)
{
    setReducedMotion(true);
    camera.offset = Vector2{648.0f, 472.0f};
    camera.rotation = 8.0f;
    camera.zoom = 1.2f;
    shakeFrames = 5; // amplitude 0: the offset stays where it wandered
    screenMode = SCREEN_PLAY;
    fake::recording = true;
    fake::calls.clear();
    drawScene();
    const auto begun = fake::callsNamed("BeginMode2D");
    ASSERT_EQ(begun.size(), 1u);
    EXPECT_FLOAT_EQ(begun[0].f[0], 642.0f);
    EXPECT_FLOAT_EQ(begun[0].f[1], 478.0f);
    EXPECT_FLOAT_EQ(begun[0].f[4], 2.0f);
    EXPECT_FLOAT_EQ(begun[0].f[5], 1.05f);
    EXPECT_FLOAT_EQ(camera.offset.x, 648.0f) << "the camera itself is untouched";
    EXPECT_EQ(shakeFrames, 4);
}

} // namespace
