/*
 * Checks rollScore, which on each call moves one step from scorePending into score. The step size
 * is chosen by how much is still pending, and score is kept within 0 and MAX_SCORE.
 */
#include "game_fixture.h"

#include "rules/scoring.h"

using Scoring = GameTest;

TEST_F(Scoring, StepTableEdges)
{
    // Each pair is a pending amount and the step one call moves. For example, 51 pending moves 2
    // and 50 moves 1.
    const int cases[][2] = {{1, 1},     {50, 1},     {51, 2},     {100, 2},    {101, 4},    {250, 4},
                            {251, 12},  {500, 12},   {501, 16},   {999, 16},   {1000, 24},  {1999, 24},
                            {2000, 32}, {3999, 32},  {4000, 48},  {6999, 48},  {7000, 64},  {99999, 64}};
    for (const auto &c : cases) {
        score = 0;
        scorePending = c[0];
        rollScore();
        EXPECT_EQ(score, c[1]) << c[0];
        EXPECT_EQ(scorePending, c[0] - c[1]);
    }
}

TEST_F(Scoring, RollTimes)
{
    // For 250 pending, 38 steps of 4 bring it to 98, 24 steps of 2 bring it to 50, and 50 steps of
    // 1 finish it: 112 calls in all.
    for (auto [pending, frames] : {std::pair{250, 112}, std::pair{5000, 288}}) {
        score = 0;
        scorePending = pending;
        int n = 0;
        while (scorePending > 0) {
            rollScore();
            n++;
        }
        EXPECT_EQ(n, frames) << pending;
        EXPECT_EQ(score, pending);
    }
}

TEST_F(Scoring, ScoreIsClampedAndPendingNeverNegative)
{
    // A step of 64 added to MAX_SCORE - 10 is clamped to MAX_SCORE.
    score = MAX_SCORE - 10;
    scorePending = 7000;
    rollScore();
    EXPECT_EQ(score, MAX_SCORE);
    // A negative score is raised to 0 even with nothing pending.
    score = -5;
    scorePending = 0;
    rollScore();
    EXPECT_EQ(score, 0);
    EXPECT_EQ(scorePending, 0);
}
