// The best-scores table on its own: where a match goes, what leaves, how names are
// cleaned, and which file images are read and which refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scores/score_file.h"
#include "scores/score_table.h"

namespace {

BestScore match(int score, int64_t date, const char *name = "ANN", const char *replay = "")
{
    // Zero-initialised first, so every field the test does not set (replayHolds among them) starts
    // false or zero.
    BestScore e = {};
    // The last five tally fields are fixed at 1 to 5 so a round trip can check one of them; the
    // round-trip test reads the sixth back as drinks, 5.
    e.tally = ReplayTally{score, 1, 2, 3, 4, 5};
    e.date = date;
    // snprintf with "%s" cuts a name or replay longer than its field and still ends it with a
    // terminator.
    std::snprintf(e.name, sizeof e.name, "%s", name);
    std::snprintf(e.replay, sizeof e.replay, "%s", replay);
    return e;
}

// Reduces a table to its first count entries as (score, date) pairs in table order, so one
// EXPECT_EQ checks the whole ranking.
std::vector<std::pair<int, int64_t>> order(const BestTable &t)
{
    std::vector<std::pair<int, int64_t>> out;
    for (int i = 0; i < t.count; i++) out.emplace_back(t.entries[i].tally.score, t.entries[i].date);
    return out;
}

using Order = std::vector<std::pair<int, int64_t>>;

// Ranks are the 1-based places enterScore returns, 0 when the match is not kept. In "higher
// first", 100 enters at 1, then 300 takes 1 and pushes it down, then 200 lands at 2 between them.
TEST(BestTable, MatchesGoByScoreThenEarlierDateWhateverTheOrderTheyCameIn)
{
    struct Case {
        const char *what;
        std::vector<BestScore> played;
        std::vector<int> ranks; // as each was entered
        Order table;
    };
    const Case cases[] = {
        {"higher first", {match(100, 1), match(300, 2), match(200, 3)}, {1, 1, 2}, {{300, 2}, {200, 3}, {100, 1}}},
        {"a tie: the earlier date first, though entered later",
         {match(500, 20), match(500, 10)},
         {1, 1},
         {{500, 10}, {500, 20}}},
        {"a tie with a later date goes after", {match(500, 10), match(500, 20)}, {1, 2}, {{500, 10}, {500, 20}}},
        {"same score and date: the one kept first stays ahead",
         {match(500, 10, "ANN"), match(500, 10, "BOB")},
         {1, 2},
         {{500, 10}, {500, 10}}},
        {"the same match twice is kept once", {match(500, 10), match(500, 10)}, {1, 0}, {{500, 10}}},
        {"a score of nothing still counts", {match(0, 5)}, {1}, {{0, 5}}},
    };
    for (const Case &c : cases) {
        BestTable t = {};
        std::vector<int> ranks;
        for (const BestScore &e : c.played) ranks.push_back(enterScore(t, e));
        EXPECT_EQ(ranks, c.ranks) << c.what;
        EXPECT_EQ(order(t), c.table) << c.what;
    }
    // order() ignores names, so this checks apart that of two matches with equal score and date,
    // the one entered first keeps entries[0].
    BestTable t = {};
    enterScore(t, match(500, 10, "ANN"));
    enterScore(t, match(500, 10, "BOB"));
    EXPECT_STREQ(t.entries[0].name, "ANN");
}

TEST(BestTable, TheEleventhMatchEntersOnlyByBeatingTheTenthAndPushesItOut)
{
    BestTable t = {};
    // Scores 100 to 1000 with dates 1 to 10, so the tenth place holds score 100, date 1, and every
    // entry names the replay best-1-a.bbr.
    for (int i = 1; i <= BEST_SCORES; i++) ASSERT_NE(enterScore(t, match(i * 100, i, "ANN", "best-1-a.bbr")), 0);
    ASSERT_EQ(t.count, BEST_SCORES);

    BestScore dropped;
    // Below the tenth, and tied with it but later: both stay out, nothing is dropped.
    EXPECT_EQ(enterScore(t, match(50, 99), &dropped), 0);
    // Ties the tenth (100) but is dated 99, later than its date 1, so it ranks after it and is
    // refused.
    EXPECT_EQ(enterScore(t, match(100, 99), &dropped), 0);
    // A refused match must still leave dropped with an empty replay, so a caller can tell there is
    // no replay to delete.
    EXPECT_STREQ(dropped.replay, "");
    EXPECT_EQ(t.entries[BEST_SCORES - 1].tally.score, 100);

    // Tied with the tenth but earlier: it takes the tenth place, the old tenth leaves.
    EXPECT_EQ(enterScore(t, match(100, 0), &dropped), BEST_SCORES);
    // The entry that left is the old tenth, score 100 dated 1, not the newcomer dated 0.
    EXPECT_EQ(dropped.tally.score, 100);
    EXPECT_EQ(dropped.date, 1);
    EXPECT_STREQ(dropped.replay, "best-1-a.bbr") << "the caller learns which replay to let go";

    // A new best: rank 1, and the ten are still ten.
    EXPECT_EQ(enterScore(t, match(5000, 100), &dropped), 1);
    EXPECT_EQ(t.count, BEST_SCORES);
    // The last place is now 200: both 100s are gone, the one dated 0 pushed out by the new best.
    EXPECT_EQ(t.entries[BEST_SCORES - 1].tally.score, 200);
    EXPECT_EQ(rankIn(t, match(5000, 100)), 1);
    // rankIn reports where a match sits, with 0 for one that is not in the table.
    EXPECT_EQ(rankIn(t, match(100, 0)), 0) << "pushed out in its turn";
}

TEST(BestTable, MergingTwoCopiesTablesKeepsTheBestTenOfBoth)
{
    BestTable a = {}, b = {};
    // Table a gets 1000, 1002 and on to 1014, all even.
    for (int i = 0; i < 8; i++) enterScore(a, match(1000 + i * 2, i)); // even scores
    // Table b gets 1001 to 1015, all odd, with dates 0 to 7.
    for (int i = 0; i < 8; i++) enterScore(b, match(1001 + i * 2, i)); // odd scores
    enterScore(b, match(1000, 0)); // one match both copies know
    mergeTables(a, b);
    ASSERT_EQ(a.count, BEST_SCORES);
    // Seventeen different scores between the two; the best ten run from 1015 down to 1006.
    for (int i = 0; i < BEST_SCORES; i++) EXPECT_EQ(a.entries[i].tally.score, 1015 - i);
}

// cleanPlayerName upper-cases, drops anything but letters and digits (dots, dashes, underscores,
// spaces, the two bytes of ü), keeps at most twelve characters, and gives PLAYER when nothing is
// left or the input is null.
TEST(BestTable, NamesKeepOnlyWhatTheFontsDraw)
{
    const std::pair<const char *, const char *> cases[] = {
        {"alice", "ALICE"},         {"a.b-c_d 9", "ABCD9"},        {"", "PLAYER"},
        {"...", "PLAYER"},          {"abcdefghijklmnop", "ABCDEFGHIJKL"}, {"j\xc3\xbcrgen", "JRGEN"},
        {nullptr, "PLAYER"},
    };
    for (const auto &c : cases) {
        char out[REPLAY_NAME_SIZE];
        cleanPlayerName(c.first, out, sizeof out);
        EXPECT_STREQ(out, c.second) << (c.first ? c.first : "(none)");
    }
}

TEST(BestFile, ATableReadsBackAsItWasWritten)
{
    BestTable t = {};
    // Edge values at once: an eight-digit score, a twelve-letter name and a long replay name.
    enterScore(t, match(99999999, 32503679999LL, "ABCDEFGHIJKL", "best-32503679999-ffffffff.bbr"));
    enterScore(t, match(0, 0, "Z", ""));
    char image[BEST_FILE_MAX];
    const size_t size = encodeBestTable(t, image, sizeof image);
    ASSERT_GT(size, 0u);
    BestTable back;
    char error[200];
    ASSERT_EQ(decodeBestTable(image, size, &back, error, sizeof error), BEST_READ_OK) << error;
    ASSERT_EQ(back.count, 2);
    EXPECT_EQ(back.entries[0].tally.score, 99999999);
    EXPECT_EQ(back.entries[0].tally.drinks, 5);
    EXPECT_EQ(back.entries[0].date, 32503679999LL);
    EXPECT_STREQ(back.entries[0].name, "ABCDEFGHIJKL");
    EXPECT_STREQ(back.entries[0].replay, "best-32503679999-ffffffff.bbr");
    EXPECT_STREQ(back.entries[1].replay, "");
    // replayHolds comes back false even though the entry names a replay.
    EXPECT_FALSE(back.entries[0].replayHolds) << "only a replay played again says it holds";
}

// Every damaged image is refused with a reason, never read in part.
TEST(BestFile, DamagedImagesAreRefusedWithAReason)
{
    BestTable t = {};
    enterScore(t, match(300, 3, "ANN", "best-3-0a.bbr"));
    enterScore(t, match(200, 2, "BOB", "best-2-0b.bbr"));
    char image[BEST_FILE_MAX];
    // A known-good image of two entries; the cut and tampered cases below are made from it.
    const size_t size = encodeBestTable(t, image, sizeof image);
    const std::string good(image, size);

    // A line rewritten with the checksum made again, so only the line itself can be refused.
    auto withLine = [](const std::string &line) {
        // The frame is a version header, the lines, then a crc line of eight hex digits over
        // everything before it.
        std::string body = "bottlebat best scores 1\n" + line + "\n";
        char crc[32];
        std::snprintf(crc, sizeof crc, "crc %08x\n", crc32Of(reinterpret_cast<const uint8_t *>(body.data()), body.size()));
        return body + crc;
    };
    std::string flipped = good;
    // One byte changed, the checksum left as it was, so only the crc can catch it.
    flipped[30] = flipped[30] == '1' ? '2' : '1';
    // The withLine cases carry a correct checksum, so each is refused for its content: a
    // lower-case name, a replay path that leaves the folder, seven fields instead of eight, nine
    // digits, or more entries than BEST_SCORES.
    const std::pair<std::string, std::string> cases[] = {
        {"empty", ""},
        {"cut short", good.substr(0, good.size() / 2)},
        {"cut before the last newline", good.substr(0, good.size() - 1)},
        {"a digit changed", flipped},
        {"garbage", std::string("\x89PNG\r\n\x1a\n\0\0garbage", 18)},
        {"more after the checksum", good + "300 1 1 1 1 1 3 EVE -\n"},
        {"other version", "bottlebat best scores 7\ncrc 00000000\n"},
        {"a name the fonts cannot draw", withLine("300 1 2 3 4 5 3 ann -")},
        {"a replay outside the folder", withLine("300 1 2 3 4 5 3 ANN ../../etc/passwd")},
        {"a negative score", withLine("-300 1 2 3 4 5 3 ANN -")},
        {"too few fields", withLine("300 1 2 3 4 5 ANN -")},
        {"a score beyond eight digits", withLine("100000000 1 2 3 4 5 3 ANN -")},
        {"a line far too long", withLine(std::string(400, '7'))},
        {"eleven entries", [&] {
             std::string lines;
             // Newlines between the eleven lines only, since withLine adds the last one.
             for (int i = 0; i < 11; i++) lines += std::to_string(i) + " 0 0 0 0 0 1 ANN -" + (i < 10 ? "\n" : "");
             return withLine(lines);
         }()},
    };
    for (const auto &c : cases) {
        BestTable back;
        // Set beforehand so that seeing 0 afterwards proves a refused image empties the table and
        // leaves no partly read entries.
        back.count = 7;
        // Starts empty so a non-empty error proves the decoder wrote a reason.
        char error[200] = "";
        const BestReadStatus status = decodeBestTable(c.second.data(), c.second.size(), &back, error, sizeof error);
        EXPECT_NE(status, BEST_READ_OK) << c.first;
        EXPECT_NE(error[0], '\0') << c.first;
        EXPECT_EQ(back.count, 0) << c.first;
    }
    // The framing itself is sound: one good line in the same frame reads.
    const std::string one = withLine("300 1 2 3 4 5 3 ANN best-3-0a.bbr");
    BestTable back;
    char error[200];
    // The same withLine frame around a valid line reads, so the refusals above come from their
    // lines and not from how withLine builds the frame.
    EXPECT_EQ(decodeBestTable(one.data(), one.size(), &back, error, sizeof error), BEST_READ_OK) << error;
    EXPECT_EQ(back.count, 1);
}

} // namespace
