#include "storage/http_post.h"

#include <cstdio>
#include <cstring>

#if defined(_WIN32) || defined(__EMSCRIPTEN__)

bool httpPostAvailable() { return false; }

size_t httpPost(const char *, int, const char *, const uint8_t *, size_t, char *, size_t, char *error,
                size_t errorCap)
{
    std::snprintf(error, errorCap, "online: not in this build");
    return 0;
}

#else

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Generous: the board plays the whole match again before it answers, and may be queueing
// other players' matches in front of this one.
constexpr int CONNECT_MS = 5000;
constexpr int ANSWER_MS = 150000;

long long nowMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Waits for the socket to be ready for events until the deadline; false on a time-out.
bool waitFor(int fd, short events, long long deadline)
{
    for (;;) {
        const long long left = deadline - nowMs();
        if (left <= 0) return false;
        pollfd p = {fd, events, 0};
        const int n = poll(&p, 1, static_cast<int>(left));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

int connectTo(const char *host, int port, char *error, size_t errorCap)
{
    char service[8];
    std::snprintf(service, sizeof service, "%d", port);
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int looked = getaddrinfo(host, service, &hints, &found);
    if (looked != 0) {
        std::snprintf(error, errorCap, "cannot find %s (%s)", host, gai_strerror(looked));
        return -1;
    }
    int fd = -1;
    std::snprintf(error, errorCap, "cannot reach %s:%d", host, port);
    for (addrinfo *a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        int status = connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        if (status == EINPROGRESS) {
            socklen_t length = sizeof status;
            if (!waitFor(fd, POLLOUT, nowMs() + CONNECT_MS)) {
                status = ETIMEDOUT;
            } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &status, &length) != 0) {
                status = errno;
            }
        }
        if (status != 0) {
            std::snprintf(error, errorCap, "cannot reach %s:%d (%s)", host, port, std::strerror(status));
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

bool sendAll(int fd, const char *data, size_t size, long long deadline)
{
    while (size > 0) {
        if (!waitFor(fd, POLLOUT, deadline)) return false;
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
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
    const int fd = connectTo(host, port, error, errorCap);
    if (fd < 0) return 0;
    char head[512];
    const int headSize = std::snprintf(head, sizeof head,
                                       "POST %s HTTP/1.1\r\nHost: %s:%d\r\nUser-Agent: bottlebat\r\n"
                                       "Content-Type: application/octet-stream\r\nContent-Length: %zu\r\n"
                                       "Connection: close\r\n\r\n",
                                       path, host, port, size);
    const long long deadline = nowMs() + ANSWER_MS;
    if (headSize <= 0 || static_cast<size_t>(headSize) >= sizeof head || !sendAll(fd, head, headSize, deadline) ||
        !sendAll(fd, reinterpret_cast<const char *>(body), size, deadline)) {
        std::snprintf(error, errorCap, "the match could not be sent to %s:%d", host, port);
        close(fd);
        return 0;
    }
    // The board closes the connection after its answer; an answer longer than the room is cut.
    size_t got = 0;
    for (;;) {
        if (got == answerCap) break;
        if (!waitFor(fd, POLLIN, deadline)) {
            std::snprintf(error, errorCap, "%s:%d did not answer in time", host, port);
            close(fd);
            return 0;
        }
        const ssize_t n = recv(fd, answer + got, answerCap - got, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) {
            std::snprintf(error, errorCap, "the answer from %s:%d broke off (%s)", host, port, std::strerror(errno));
            close(fd);
            return 0;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (got == 0) std::snprintf(error, errorCap, "%s:%d closed the connection without an answer", host, port);
    return got;
}

#endif
