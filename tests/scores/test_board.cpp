// The game's side of the world leaderboard, with the board stood in for: what each HTTP
// answer means, and what becomes of each file in the queue (sent and gone, set aside and
// kept, or left for later), whatever the folder holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "replay/replay_file.h"
#include "rules_fingerprint.h"
#include "scores/board_answer.h"
#include "scores/board_queue.h"

namespace {

// readBoardAnswer turns raw response bytes into a status, an outcome, a world rank and a reason.
// In these cases, 201 and 409 count as stored, with the rank taken from the top level or from
// entry. A null or overlarge rank reads as 0. 422, 400 and 413 are refused, while 429, 5xx, 404
// and anything without a readable status are left for later with status 0.
TEST(BoardAnswer, EachAnswerMeansStoredRefusedOrLater)
{
    struct Case {
        const char *raw;
        int status;
        BoardOutcome outcome;
        int rank;
        const char *reason; // a part of it, "" for none asked
    };
    const Case cases[] = {
        {"HTTP/1.1 201 Created\r\nContent-Length: 40\r\n\r\n{\"id\":7,\"score\":5000,\"rank\":3,\"name\":\"ANN\"}",
         201, BOARD_STORED, 3, ""},
        {"HTTP/1.1 201 Created\r\n\r\n{\"rank\" : 12}", 201, BOARD_STORED, 12, ""},
        {"HTTP/1.1 409 Conflict\r\n\r\n{\"error\":\"stored before\",\"entry\":{\"id\":2,\"rank\":1}}", 409, BOARD_STORED,
         1, ""},
        // Stored but not counted (old rules): no rank to show.
        {"HTTP/1.1 409 Conflict\r\n\r\n{\"entry\":{\"rank\":null}}", 409, BOARD_STORED, 0, ""},
        {"HTTP/1.1 201 Created\r\n\r\n{\"rank\":99999999999}", 201, BOARD_STORED, 0, ""},
        {"HTTP/1.1 422 Unprocessable\r\n\r\n{\"error\":\"does not reproduce\",\"reason\":\"score 10 != 20\"}", 422,
         BOARD_REFUSED, 0, "does not reproduce: score 10 != 20"},
        {"HTTP/1.1 400 Bad Request\r\n\r\n{\"error\":\"not a replay\x01\"}", 400, BOARD_REFUSED, 0, "not a replay?"},
        {"HTTP/1.1 413 Payload Too Large\r\n\r\n", 413, BOARD_REFUSED, 0, "status 413"},
        {"HTTP/1.1 429 Too Many Requests\r\nRetry-After: 1\r\n\r\n{\"error\":\"slow down\"}", 429, BOARD_LATER, 0,
         "slow down"},
        {"HTTP/1.1 503 Service Unavailable\r\n\r\n", 503, BOARD_LATER, 0, "status 503"},
        {"HTTP/1.0 500 Internal\r\n\r\n", 500, BOARD_LATER, 0, ""},
        {"HTTP/1.1 404 Not Found\r\n\r\n", 404, BOARD_LATER, 0, ""},
        // Cut short before the body: the status still counts; a 201 with no rank shows none.
        {"HTTP/1.1 201 Cre", 201, BOARD_STORED, 0, ""},
        {"SSH-2.0-OpenSSH_9.2\r\n", 0, BOARD_LATER, 0, "not HTTP"},
        {"HTTP/1.1 2x1 Created\r\n\r\n", 0, BOARD_LATER, 0, "no status"},
        {"", 0, BOARD_LATER, 0, "not HTTP"},
    };
    for (const Case &c : cases) {
        const BoardAnswer a = readBoardAnswer(c.raw, std::strlen(c.raw));
        EXPECT_EQ(a.status, c.status) << c.raw;
        EXPECT_EQ(a.outcome, c.outcome) << c.raw;
        EXPECT_EQ(a.worldRank, c.rank) << c.raw;
        // An empty expected reason always matches, at position 0, so those cases check no reason.
        // The control byte in the 400 answer comes back as '?'.
        EXPECT_NE(std::string(a.reason).find(c.reason), std::string::npos) << c.raw << " -> " << a.reason;
    }
    // A reason longer than its room is cut, never written past.
    const std::string longOne = "HTTP/1.1 422 X\r\n\r\n{\"reason\":\"" + std::string(1000, 'r') + "\"}";
    const BoardAnswer cut = readBoardAnswer(longOne.data(), longOne.size());
    // The reason is filled to its capacity less one byte for the terminator.
    EXPECT_EQ(std::strlen(cut.reason), sizeof cut.reason - 1);
}

// The board as a test sets it: one answer for every request, or no answer at all.
struct StandIn {
    // An empty answer makes every post fail as unreachable.
    std::string answer; // "" for a board that cannot be reached
    // Size of each body posted, in order, showing how many matches a pass tried to send.
    std::vector<size_t> bodies;
    std::string host;
    int port = 0;
};
// standInPost is handed to the queue as a plain function, so everything it records or answers
// lives in this global.
StandIn board;

// Stands in for the network post. It records host, port and body size and checks the path. It
// returns the number of answer bytes copied, or 0 with an error line when the board cannot be
// reached.
size_t standInPost(const char *host, int port, const char *path, const uint8_t *, size_t size, char *answer,
                   size_t cap, char *error, size_t errorCap)
{
    board.host = host;
    board.port = port;
    EXPECT_STREQ(path, "/api/v1/scores");
    board.bodies.push_back(size);
    if (board.answer.empty()) {
        std::snprintf(error, errorCap, "cannot reach %s:%d (Connection refused)", host, port);
        return 0;
    }
    // The answer is cut to the caller's capacity; no terminator is added, the length is returned.
    const size_t n = board.answer.size() < cap ? board.answer.size() : cap;
    std::memcpy(answer, board.answer.data(), n);
    return n;
}

// Every line the queue reports through collect, in order.
std::vector<std::string> said;
void collect(const char *line) { said.emplace_back(line); }

// True for any existing path, file or folder.
bool exists(const std::string &path)
{
    struct stat seen;
    return stat(path.c_str(), &seen) == 0;
}

// Each test gets a fresh temporary folder as BOTTLEBAT_DATA_DIR, with the queue at root/queue,
// plus one small encoded match of the current rules.
class BoardQueue : public ::testing::Test {
protected:
    std::string root, queue;
    std::string keptDataDir;
    std::vector<uint8_t> match;

    void SetUp() override
    {
        // mkdtemp replaces the X's in place and returns null on failure.
        char folder[] = "/tmp/bottlebat-queue-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        root = folder;
        queue = root + "/queue";
        // The previous value is kept so TearDown can put it back.
        const char *kept = getenv("BOTTLEBAT_DATA_DIR");
        keptDataDir = kept != nullptr ? kept : "";
        setenv("BOTTLEBAT_DATA_DIR", root.c_str(), 1);
        board = StandIn{};
        said.clear();
        // A small match of these rules: the queue checks it reads before sending it.
        ReplayHeader h;
        std::memset(&h, 0, sizeof h);
        h.rulesFingerprint = RULES_FINGERPRINT;
        h.seed = 412;
        h.frameCount = 3;
        h.claim.score = 700;
        h.date = 1798761600;
        std::snprintf(h.platform, sizeof h.platform, "linux");
        std::snprintf(h.version, sizeof h.version, "1.0.0");
        std::snprintf(h.name, sizeof h.name, "ANN");
        const uint8_t frames[3] = {0, 4, 0};
        // 4096 bytes serve as room for encodeReplay, then the buffer shrinks to the size it wrote;
        // 0 means the encoding failed.
        match.resize(4096);
        match.resize(encodeReplay(h, frames, match.data(), match.size()));
        ASSERT_GT(match.size(), 0u);
    }
    void TearDown() override
    {
        setenv("BOTTLEBAT_DATA_DIR", keptDataDir.c_str(), 1);
        // Removes the whole temporary folder, queue and refused files included.
        const std::string command = "rm -rf '" + root + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }

    // Queues the match under the given name the way the game does; the error text is shown if that
    // fails.
    void queueMatch(const char *name)
    {
        char error[1300];
        ASSERT_TRUE(addToBoardQueue(name, match.data(), match.size(), error, sizeof error)) << error;
    }
    // Writes bytes straight into the queue folder, bypassing addToBoardQueue's checks. mkdir's
    // result is ignored since the folder may already exist.
    void putFile(const std::string &name, const std::string &bytes)
    {
        mkdir(queue.c_str(), 0755);
        FILE *f = std::fopen((queue + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    QueuePass send(const char *awaited = nullptr)
    {
        return sendBoardQueue("http://127.0.0.1:8412", standInPost, awaited, collect);
    }
    std::string allSaid() const
    {
        std::string all;
        for (const std::string &line : said) all += line + "\n";
        return all;
    }
};

TEST_F(BoardQueue, AStoredMatchLeavesTheQueueWithItsRankAndARefusedOneIsSetAside)
{
    struct Case {
        const char *answer;
        bool stays, setAside;
        int rank;
        const char *saying;
    };
    // Per answer: whether the file stays queued, whether it is moved to refused/, the rank
    // reported and a piece of the one line said.
    const Case cases[] = {
        {"HTTP/1.1 201 Created\r\n\r\n{\"rank\":4}", false, false, 4, "world rank 4"},
        {"HTTP/1.1 409 Conflict\r\n\r\n{\"entry\":{\"rank\":2}}", false, false, 2, "world rank 2"},
        {"HTTP/1.1 422 X\r\n\r\n{\"error\":\"does not reproduce\"}", false, true, 0, "answered 422: does not reproduce"},
        {"HTTP/1.1 400 X\r\n\r\n{\"error\":\"truncated\"}", false, true, 0, "answered 400"},
        {"HTTP/1.1 413 X\r\n\r\n", false, true, 0, "answered 413"},
        {"HTTP/1.1 429 X\r\n\r\n", true, false, 0, "1 match stays queued"},
        {"HTTP/1.1 503 X\r\n\r\n", true, false, 0, "sent again at the next start"},
        {"", true, false, 0, "Connection refused"},
    };
    for (const Case &c : cases) {
        board = StandIn{};
        board.answer = c.answer;
        said.clear();
        // One name for every case; the removes at the end of each case leave the queue empty for
        // the next.
        const char *name = "best-1798761600-0000019c.bbr";
        queueMatch(name);
        const QueuePass pass = send(name);
        // Exactly one post, carrying the whole match.
        EXPECT_EQ(board.bodies, std::vector<size_t>{match.size()}) << c.answer;
        EXPECT_EQ(board.host, "127.0.0.1");
        EXPECT_EQ(board.port, 8412);
        EXPECT_EQ(exists(queue + "/" + name), c.stays) << c.answer;
        EXPECT_EQ(exists(queue + "/refused/" + name), c.setAside) << c.answer;
        EXPECT_EQ(pass.awaitedRank, c.rank) << c.answer;
        ASSERT_EQ(said.size(), 1u) << allSaid();
        EXPECT_NE(said[0].find(c.saying), std::string::npos) << said[0];
        std::remove((queue + "/" + name).c_str());
        std::remove((queue + "/refused/" + name).c_str());
    }
}

TEST_F(BoardQueue, OfflineEveryMatchStaysAndGoesOnceTheBoardAnswers)
{
    queueMatch("best-1798761600-00000001.bbr");
    queueMatch("best-1798761700-00000002.bbr");
    queueMatch("best-1798761800-00000003.bbr");
    const QueuePass away = send();
    EXPECT_EQ(away.waiting, 3);
    // The pass stops at the first unreachable post, so only one body is sent while all three files
    // wait.
    EXPECT_EQ(board.bodies.size(), 1u) << "the first failure stops the pass";
    ASSERT_EQ(said.size(), 1u) << allSaid();
    EXPECT_NE(said[0].find("3 matches stay queued"), std::string::npos) << said[0];

    board.answer = "HTTP/1.1 201 Created\r\n\r\n{\"rank\":1}";
    said.clear();
    // Once the board answers, all three go, oldest first, and each says one line.
    const QueuePass back = send("best-1798761700-00000002.bbr");
    EXPECT_EQ(back.stored, 3);
    EXPECT_EQ(back.awaitedRank, 1);
    EXPECT_FALSE(exists(queue + "/best-1798761600-00000001.bbr"));
    EXPECT_FALSE(exists(queue + "/best-1798761800-00000003.bbr"));
    EXPECT_EQ(said.size(), 3u) << allSaid();
}

TEST_F(BoardQueue, WhatTheFolderHoldsIsCheckedBeforeAnythingIsSent)
{
    board.answer = "HTTP/1.1 201 Created\r\n\r\n{\"rank\":1}";
    queueMatch("best-1798761600-00000001.bbr");
    std::string damaged(match.begin(), match.end());
    // Flipping bits in a middle byte makes the match fail the check the queue does before sending.
    damaged[damaged.size() / 2] ^= 0x55;
    putFile("best-1798761700-00000002.bbr", damaged);
    // One byte over the body limit, which shows in a "larger than" line.
    putFile("best-1798761800-00000003.bbr", std::string(BOARD_BODY_MAX + 1, 'x'));
    putFile("best-1798761900-00000004.bbr", "");
    putFile("notes.txt", "not a match");
    // Being written by the game this moment: left alone.
    putFile("best-1798762000-00000005.bbr.tmp-77", "half");
    mkdir((queue + "/best-1798762100-00000006.bbr").c_str(), 0755);

    const QueuePass pass = send();
    // The four bad files are refused without being posted, and the .tmp file is neither sent nor
    // moved.
    EXPECT_EQ(board.bodies, std::vector<size_t>{match.size()}) << "only the good match is sent";
    EXPECT_EQ(pass.stored, 1);
    EXPECT_EQ(pass.refused, 4);
    for (const char *name : {"best-1798761700-00000002.bbr", "best-1798761800-00000003.bbr",
                             "best-1798761900-00000004.bbr", "notes.txt"}) {
        EXPECT_TRUE(exists(queue + "/refused/" + name)) << name << " is set aside, not deleted";
        EXPECT_FALSE(exists(queue + "/" + name)) << name;
    }
    EXPECT_TRUE(exists(queue + "/best-1798762000-00000005.bbr.tmp-77"));
    // One line for the stored match and one for each of the four refused.
    EXPECT_EQ(said.size(), 5u) << allSaid();
    EXPECT_NE(allSaid().find("larger than"), std::string::npos) << allSaid();

    // A name that is not a board address sends nothing and says so.
    said.clear();
    board.bodies.clear();
    queueMatch("best-1798761600-00000001.bbr");
    // An https address on port 443 is not taken as a board address, so nothing is posted.
    sendBoardQueue("https://example.net:443", standInPost, nullptr, collect);
    EXPECT_TRUE(board.bodies.empty());
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("no board address"), std::string::npos) << said[0];
}

// The web runs a pass a step at a time, its answers coming frames later: the steps must
// leave the queue as the whole pass does, stop at the first match that must wait, and let an
// answer with no match on its way touch nothing.
TEST_F(BoardQueue, APassTakenStepByStepStopsAtTheFirstWaitAndSettlesEachAnswerOnce)
{
    queueMatch("best-1798761600-00000001.bbr");
    queueMatch("best-1798761700-00000002.bbr");
    queueMatch("best-1798761800-00000003.bbr");
    static QueueWalk walk;
    ASSERT_TRUE(beginQueuePass(&walk, "http://127.0.0.1:8412", "best-1798761700-00000002.bbr", collect));
    const uint8_t *bytes = nullptr;
    size_t size = 0;
    const std::string stored = "HTTP/1.1 201 Created\r\n\r\n{\"rank\":5}";

    ASSERT_TRUE(nextQueuedMatch(&walk, &bytes, &size, collect));
    EXPECT_EQ(std::string(bytes, bytes + size), std::string(match.begin(), match.end()));
    // The oldest match goes first; it is stored, but its rank is not reported since it is not the
    // awaited one.
    settleQueuedMatch(&walk, stored.data(), stored.size(), "", collect);
    EXPECT_EQ(walk.pass.awaitedRank, 0) << "the oldest is not the match awaited";
    // A second answer for the same match (a stale one) settles nothing.
    settleQueuedMatch(&walk, nullptr, 0, "cannot reach the board", collect);
    EXPECT_EQ(walk.pass.waiting, 0);

    ASSERT_TRUE(nextQueuedMatch(&walk, &bytes, &size, collect));
    settleQueuedMatch(&walk, stored.data(), stored.size(), "", collect);
    EXPECT_EQ(walk.pass.awaitedRank, 5);

    ASSERT_TRUE(nextQueuedMatch(&walk, &bytes, &size, collect));
    // A null answer with an error leaves the match queued and ends the pass, so the next call
    // returns false.
    settleQueuedMatch(&walk, nullptr, 0, "no answer within 150 s", collect);
    EXPECT_FALSE(nextQueuedMatch(&walk, &bytes, &size, collect)) << "the pass stops at the first wait";
    EXPECT_EQ(walk.pass.stored, 2);
    EXPECT_EQ(walk.pass.waiting, 1);
    EXPECT_FALSE(exists(queue + "/best-1798761600-00000001.bbr"));
    EXPECT_FALSE(exists(queue + "/best-1798761700-00000002.bbr"));
    EXPECT_TRUE(exists(queue + "/best-1798761800-00000003.bbr"));
    ASSERT_EQ(said.size(), 3u) << allSaid();
    // The awaited match's line gives its name, score, board address and rank.
    EXPECT_NE(said[1].find("ANN's 700 is on the board at http://127.0.0.1:8412, world rank 5"), std::string::npos)
        << said[1];
    EXPECT_NE(said[2].find("1 match stays queued (no answer within 150 s)"), std::string::npos) << said[2];
}

} // namespace
