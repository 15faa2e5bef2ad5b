// The board's client against a board of one connection on 127.0.0.1, run on Linux and
// (cross-built) under wine: the request arrives whole, the answer is read to the board's
// hang-up or cut at its room, and a board that is not there, or hangs up without a word,
// is told apart in the log's words.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "storage/http_post.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
using Socket = SOCKET;
const Socket NO_SOCKET = INVALID_SOCKET;
void closeSocket(Socket s) { closesocket(s); }
constexpr int SEND_FLAGS = 0;
#else
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
using Socket = int;
constexpr Socket NO_SOCKET = -1;
void closeSocket(Socket s) { close(s); }
// The client may hang up before the whole answer is written: no SIGPIPE for the test.
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
#endif

namespace {

// A socket bound to a free port of 127.0.0.1; listening only when asked, so that one that
// is not refuses every connection.
Socket boundSocket(bool listening, int &port)
{
#if defined(_WIN32)
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) return NO_SOCKET;
#endif
    const Socket s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == NO_SOCKET) return s;
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = 0;
    socklen_t length = sizeof at;
    if (bind(s, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr *>(&at), &length) != 0 || (listening && listen(s, 1) != 0)) {
        closeSocket(s);
        return NO_SOCKET;
    }
    port = ntohs(at.sin_port);
    return s;
}

// Takes one connection, reads its request to the end of the body its Content-Length gives,
// then writes answer (none at all when null) and hangs up.
class OneShotBoard {
public:
    explicit OneShotBoard(const char *answer) : answer_(answer)
    {
        listener_ = boundSocket(true, port_);
        if (listener_ != NO_SOCKET) thread_ = std::thread([this] { serve(); });
    }
    ~OneShotBoard()
    {
        if (thread_.joinable()) thread_.join();
        if (listener_ != NO_SOCKET) closeSocket(listener_);
    }
    bool ready() const { return listener_ != NO_SOCKET; }
    int port() const { return port_; }
    // What the client sent, once the board is done with the connection.
    const std::string &request()
    {
        if (thread_.joinable()) thread_.join();
        return request_;
    }

private:
    void serve()
    {
        // A safety net: a client that never comes leaves the test failing, not hanging.
        fd_set waiting;
        FD_ZERO(&waiting);
        FD_SET(listener_, &waiting);
        timeval wait = {60, 0};
        if (select(static_cast<int>(listener_) + 1, &waiting, nullptr, nullptr, &wait) != 1) return;
        const Socket s = accept(listener_, nullptr, nullptr);
        if (s == NO_SOCKET) return;
        char buffer[4096];
        for (;;) {
            const size_t headEnd = request_.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                const size_t at = request_.find("Content-Length: ");
                const size_t body = at == std::string::npos ? 0 : std::stoul(request_.substr(at + 16));
                if (request_.size() >= headEnd + 4 + body) break;
            }
            const int n = static_cast<int>(recv(s, buffer, sizeof buffer, 0));
            if (n <= 0) break;
            request_.append(buffer, static_cast<size_t>(n));
        }
        if (answer_ != nullptr) send(s, answer_, static_cast<int>(std::strlen(answer_)), SEND_FLAGS);
        closeSocket(s);
    }

    const char *answer_;
    Socket listener_ = NO_SOCKET;
    int port_ = 0;
    std::thread thread_;
    std::string request_;
};

std::string matchBody()
{
    // Every byte value, zeros included, over more than one send's worth.
    std::string body(20000, '\0');
    for (size_t i = 0; i < body.size(); i++) body[i] = static_cast<char>((i * 7) & 0xFF);
    return body;
}

TEST(HttpPost, TheRequestArrivesWholeAndTheAnswerIsReadToTheHangUpOrItsRoom)
{
    ASSERT_TRUE(httpPostAvailable());
    const std::string longAnswer = "HTTP/1.1 201 Created\r\n\r\n" + std::string(3000, 'r');
    struct Case {
        const char *answer; // null: the board hangs up without one
        size_t room;
        size_t got;
        const char *error; // a part of it, for an answer that never came
    };
    const Case cases[] = {
        {"HTTP/1.1 201 Created\r\nContent-Length: 10\r\n\r\n{\"rank\":1}", 1000, 54, ""},
        {longAnswer.c_str(), 1000, 1000, ""},
        {nullptr, 1000, 0, "closed the connection without an answer"},
    };
    const std::string body = matchBody();
    for (const Case &c : cases) {
        OneShotBoard board(c.answer);
        ASSERT_TRUE(board.ready());
        char answer[1000];
        char error[300] = "";
        const size_t got = httpPost("127.0.0.1", board.port(), "/api/v1/scores",
                                    reinterpret_cast<const uint8_t *>(body.data()), body.size(), answer, c.room,
                                    error, sizeof error);
        const std::string label = c.answer ? std::string(c.answer).substr(0, 30) : "no answer";
        ASSERT_EQ(got, c.got) << label << ": " << error;
        if (got > 0) {
            EXPECT_EQ(std::string(answer, got), std::string(c.answer).substr(0, got)) << label;
        } else {
            EXPECT_NE(std::string(error).find(c.error), std::string::npos) << label << ": " << error;
        }
        const std::string &request = board.request();
        const size_t headEnd = request.find("\r\n\r\n");
        ASSERT_NE(headEnd, std::string::npos) << label;
        const std::string head = request.substr(0, headEnd + 2);
        EXPECT_EQ(head.rfind("POST /api/v1/scores HTTP/1.1\r\n", 0), 0u) << head;
        EXPECT_NE(head.find("\r\nHost: 127.0.0.1:" + std::to_string(board.port()) + "\r\n"), std::string::npos)
            << head;
        EXPECT_NE(head.find("\r\nContent-Length: 20000\r\n"), std::string::npos) << head;
        EXPECT_TRUE(request.substr(headEnd + 4) == body) << label << ": the body differs";
    }
}

TEST(HttpPost, ABoardThatIsNotThereIsRefusedNotWaitedFor)
{
    // Bound but not listening: the connection is refused at once. A client that missed the
    // refusal would wait out its time-out and say so instead.
    int port = 0;
    const Socket closedDoor = boundSocket(false, port);
    ASSERT_NE(closedDoor, NO_SOCKET);
    const uint8_t body[4] = {1, 2, 3, 4};
    char answer[100];
    char error[300] = "";
    const size_t got = httpPost("127.0.0.1", port, "/api/v1/scores", body, sizeof body, answer, sizeof answer, error,
                                sizeof error);
    closeSocket(closedDoor);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(std::string(error), "cannot reach 127.0.0.1:" + std::to_string(port) + " (Connection refused)");
}

} // namespace
