/*
 * Exercises the sound-cue queue. queueCue hands out the lowest free slot, or returns -1 with a
 * printed message once all CUE_SLOTS are taken. tickCues plays each cue when its wait runs out,
 * and resetMatch drops cues still waiting, so they are never heard.
 */
#include "game_fixture.h"

using Cues = GameTest;

TEST_F(Cues, LowestFreeSlotAndFullQueue)
{
    for (int i = 0; i < CUE_SLOTS; i++) EXPECT_EQ(queueCue(20 + i % 4, 100 + i), i);
    SoundCue before[CUE_SLOTS];
    memcpy(before, cueQueue, sizeof before);
    testing::internal::CaptureStdout();
    EXPECT_EQ(queueCue(24, 1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Couldn't queue sfx. No slots available\n");
    EXPECT_EQ(memcmp(before, cueQueue, sizeof before), 0);

    // Freeing slots 3 and 9 of a full queue shows that the lowest freed slot is taken first.
    cueQueue[3].sound = -1;
    cueQueue[9].sound = -1;
    EXPECT_EQ(queueCue(25, 0), 3);
}

TEST_F(Cues, WaitCountsTicksIncludingTheQueueingFrame)
{
    queueCue(25, 0);
    queueCue(24, 1);
    // Waits of 0 and 1 both play on the first tick. A wait of 120 plays on the 120th tick and not
    // before, because the queueing frame's tick counts.
    queueCue(23, 120);
    tickCues();
    EXPECT_EQ(fake::playedSounds(), (std::vector<std::string>{"sfx/025.wav", "sfx/024.wav"}));
    for (int tick = 2; tick < 120; tick++) tickCues();
    EXPECT_EQ(fake::playedSounds().size(), 2u);
    tickCues();
    EXPECT_EQ(fake::playedSounds().back(), "sfx/023.wav");
    for (const SoundCue &c : cueQueue) EXPECT_EQ(c.sound, -1);
    EXPECT_EQ(queueCue(20, 5), 0) << "freed slots are reused from the lowest";
}

TEST_F(Cues, ResetDropsWaitingCuesUnheard)
{
    queueCue(24, 50);
    resetMatch();
    for (int i = 0; i < 60; i++) tickCues();
    EXPECT_TRUE(fake::playedSounds().empty());
}
