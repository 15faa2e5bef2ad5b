#include "storage/http_post.h"

#include <cstdio>
#include <cstring>

#if defined(__EMSCRIPTEN__)

bool httpPostAvailable() { return false; }

size_t httpPost(const char *, int, const char *, const uint8_t *, size_t, char *, size_t, char *error,
                size_t errorCap)
{
    std::snprintf(error, errorCap, "online: not in this build");
    return 0;
}

#else

#include <chrono>

// The few places where Winsock and POSIX sockets differ; the client below is the same on both.
#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>

namespace {

using Socket = SOCKET;
const Socket NO_SOCKET = INVALID_SOCKET;
constexpr int TIMED_OUT = WSAETIMEDOUT;
// Windows has no SIGPIPE: a closed connection is only an error from send().
constexpr int SEND_FLAGS = 0;

// Winsock must be started once before any other call; never stopped, as the sender thread
// lives as long as the game.
bool socketsReady()
{
    static const bool ready = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

int lastError() { return WSAGetLastError(); }
bool tryAgain(int error) { return error == WSAEWOULDBLOCK || error == WSAEINTR; }
bool connecting(int error) { return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS; }

Socket openSocket(const addrinfo *a) { return socket(a->ai_family, a->ai_socktype, a->ai_protocol); }

void setNonBlocking(Socket s)
{
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
}

void closeSocket(Socket s) { closesocket(s); }

int pendingError(Socket s)
{
    int status = 0;
    int length = sizeof status;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&status), &length) != 0) return lastError();
    return status;
}

// select, not WSAPoll: some Windows versions' WSAPoll never reports a refused connection,
// which would leave the player waiting out the whole time-out. A failed connect shows in
// the exception set, so it is watched beside the one asked for.
int waitOnce(Socket s, bool forWriting, int ms)
{
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    FD_SET(s, &failed);
    timeval t = {ms / 1000, (ms % 1000) * 1000};
    return select(0, forWriting ? nullptr : &ready, forWriting ? &ready : nullptr, &failed, &t);
}

long sendSome(Socket s, const char *data, size_t size)
{
    return send(s, data, static_cast<int>(size < 65536 ? size : 65536), SEND_FLAGS);
}

long receiveSome(Socket s, char *data, size_t size)
{
    return recv(s, data, static_cast<int>(size < 65536 ? size : 65536), 0);
}

// The words the Linux build's log uses for the usual causes, so a player's log reads the
// same on both; anything rarer in Windows' own words.
void describe(int error, char *out, size_t cap)
{
    static const struct {
        int code;
        const char *words;
    } known[] = {{WSAECONNREFUSED, "Connection refused"}, {WSAETIMEDOUT, "Connection timed out"},
                 {WSAECONNRESET, "Connection reset by peer"}, {WSAEHOSTUNREACH, "No route to host"},
                 {WSAENETUNREACH, "Network is unreachable"}, {WSAECONNABORTED, "Software caused connection abort"}};
    for (const auto &k : known) {
        if (k.code == error) {
            std::snprintf(out, cap, "%s", k.words);
            return;
        }
    }
    char words[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(error), 0,
                   words, sizeof words, nullptr);
    size_t length = std::strlen(words);
    while (length > 0 && (words[length - 1] == '\r' || words[length - 1] == '\n' || words[length - 1] == '.'))
        words[--length] = '\0';
    if (length > 0) {
        std::snprintf(out, cap, "%s", words);
    } else {
        std::snprintf(out, cap, "socket error %d", error);
    }
}

} // namespace

#else
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using Socket = int;
constexpr Socket NO_SOCKET = -1;
constexpr int TIMED_OUT = ETIMEDOUT;
// A board that hangs up mid-request must not end the game with SIGPIPE.
constexpr int SEND_FLAGS = MSG_NOSIGNAL;

bool socketsReady() { return true; }
int lastError() { return errno; }
bool tryAgain(int error) { return error == EINTR || error == EAGAIN || error == EWOULDBLOCK; }
bool connecting(int error) { return error == EINPROGRESS; }

Socket openSocket(const addrinfo *a) { return socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol); }
void setNonBlocking(Socket s) { fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK); }
void closeSocket(Socket s) { close(s); }

int pendingError(Socket s)
{
    int status = 0;
    socklen_t length = sizeof status;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &status, &length) != 0) return errno;
    return status;
}

int waitOnce(Socket s, bool forWriting, int ms)
{
    pollfd p = {s, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
    return poll(&p, 1, ms);
}

long sendSome(Socket s, const char *data, size_t size) { return send(s, data, size, SEND_FLAGS); }
long receiveSome(Socket s, char *data, size_t size) { return recv(s, data, size, 0); }

void describe(int error, char *out, size_t cap) { std::snprintf(out, cap, "%s", std::strerror(error)); }

} // namespace
#endif

namespace {

// Generous: the board plays the whole match again before it answers, and may be queueing
// other players' matches in front of this one.
constexpr int CONNECT_MS = 5000;
constexpr int ANSWER_MS = 150000;

long long nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits for the socket to be ready for writing (or reading) until the deadline; false on a
// time-out.
bool waitFor(Socket s, bool forWriting, long long deadline)
{
    for (;;) {
        const long long left = deadline - nowMs();
        if (left <= 0) return false;
        const int n = waitOnce(s, forWriting, static_cast<int>(left));
        if (n > 0) return true;
        if (n < 0 && !tryAgain(lastError())) return false;
    }
}

Socket connectTo(const char *host, int port, char *error, size_t errorCap)
{
    if (!socketsReady()) {
        std::snprintf(error, errorCap, "cannot reach %s:%d (the network could not be started)", host, port);
        return NO_SOCKET;
    }
    char service[8];
    std::snprintf(service, sizeof service, "%d", port);
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int looked = getaddrinfo(host, service, &hints, &found);
    if (looked != 0) {
        std::snprintf(error, errorCap, "cannot find %s (%s)", host, gai_strerror(looked));
        return NO_SOCKET;
    }
    Socket s = NO_SOCKET;
    std::snprintf(error, errorCap, "cannot reach %s:%d", host, port);
    for (addrinfo *a = found; a != nullptr && s == NO_SOCKET; a = a->ai_next) {
        s = openSocket(a);
        if (s == NO_SOCKET) continue;
        setNonBlocking(s);
        int status = connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0 ? 0 : lastError();
        if (connecting(status)) {
            status = waitFor(s, true, nowMs() + CONNECT_MS) ? pendingError(s) : TIMED_OUT;
        }
        if (status != 0) {
            char why[256];
            describe(status, why, sizeof why);
            std::snprintf(error, errorCap, "cannot reach %s:%d (%s)", host, port, why);
            closeSocket(s);
            s = NO_SOCKET;
        }
    }
    freeaddrinfo(found);
    return s;
}

bool sendAll(Socket s, const char *data, size_t size, long long deadline)
{
    while (size > 0) {
        if (!waitFor(s, true, deadline)) return false;
        const long n = sendSome(s, data, size);
        if (n < 0 && tryAgain(lastError())) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool httpPostAvailable() { return true; }

size_t httpPost(const char *host, int port, const char *path, const uint8_t *body, size_t size, char *answer,
                size_t answerCap, char *error, size_t errorCap)
{
    const Socket s = connectTo(host, port, error, errorCap);
    if (s == NO_SOCKET) return 0;
    char head[512];
    const int headSize = std::snprintf(head, sizeof head,
                                       "POST %s HTTP/1.1\r\nHost: %s:%d\r\nUser-Agent: bottlebat\r\n"
                                       "Content-Type: application/octet-stream\r\nContent-Length: %zu\r\n"
                                       "Connection: close\r\n\r\n",
                                       path, host, port, size);
    const long long deadline = nowMs() + ANSWER_MS;
    if (headSize <= 0 || static_cast<size_t>(headSize) >= sizeof head || !sendAll(s, head, headSize, deadline) ||
        !sendAll(s, reinterpret_cast<const char *>(body), size, deadline)) {
        std::snprintf(error, errorCap, "the match could not be sent to %s:%d", host, port);
        closeSocket(s);
        return 0;
    }
    // The board closes the connection after its answer; an answer longer than the room is cut.
    size_t got = 0;
    for (;;) {
        if (got == answerCap) break;
        if (!waitFor(s, false, deadline)) {
            std::snprintf(error, errorCap, "%s:%d did not answer in time", host, port);
            closeSocket(s);
            return 0;
        }
        const long n = receiveSome(s, answer + got, answerCap - got);
        if (n < 0 && tryAgain(lastError())) continue;
        if (n < 0) {
            char why[256];
            describe(lastError(), why, sizeof why);
            std::snprintf(error, errorCap, "the answer from %s:%d broke off (%s)", host, port, why);
            closeSocket(s);
            return 0;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    closeSocket(s);
    if (got == 0) std::snprintf(error, errorCap, "%s:%d closed the connection without an answer", host, port);
    return got;
}

#endif
