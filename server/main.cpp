// bottlebat-board: the world leaderboard. Every submitted replay is played again here, and
// only the score the board computed itself is stored.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board.h"
#include "replay/verify.h"
#include "rules_fingerprint.h"

namespace {

const char *const USAGE =
    "usage: bottlebat-board [--listen HOST:PORT] [--db sqlite:PATH | postgresql://...] [--site DIR]\n"
    "                       [--workers N] [--rate PER_SECOND[:BURST]]\n"
    "       bottlebat-board --db ... --check   play every stored replay again; entries of other rules\n"
    "                                          are kept and marked\n"
    "  --listen   where to answer (127.0.0.1:8412; port 0 picks a free one, printed at start)\n"
    "  --db       the database (sqlite:board.db)\n"
    "  --site     the web build's folder, served under /play/ for \"watch\"\n"
    "  --workers  replays checked at once (one per core)\n"
    "  --rate     submissions a second per address, and the burst allowed (1:10; 0 for no limit)\n";

struct Options {
    std::string host = "127.0.0.1";
    int port = 8412;
    std::string db = "sqlite:board.db";
    std::string site;
    int workers = 0;
    double rate = 1, burst = 10;
    bool check = false;
};

bool parsePositive(const char *text, long low, long high, long *out)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high) return false;
    *out = v;
    return true;
}

bool parseOptions(int argc, char **argv, Options *o, std::string *error)
{
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--check") {
            o->check = true;
            continue;
        }
        if (!hasValue) {
            *error = a == "--listen" || a == "--db" || a == "--site" || a == "--workers" || a == "--rate"
                         ? a + " needs a value"
                         : "unknown option " + a;
            return false;
        }
        const std::string v = argv[++i];
        if (a == "--listen") {
            const size_t colon = v.rfind(':');
            long port = 0;
            if (colon == std::string::npos || colon == 0 || !parsePositive(v.c_str() + colon + 1, 0, 65535, &port)) {
                *error = "--listen takes HOST:PORT";
                return false;
            }
            o->host = v.substr(0, colon);
            o->port = static_cast<int>(port);
        } else if (a == "--db") {
            o->db = v;
        } else if (a == "--site") {
            o->site = v;
        } else if (a == "--workers") {
            long n = 0;
            if (!parsePositive(v.c_str(), 1, 256, &n)) {
                *error = "--workers takes 1 to 256";
                return false;
            }
            o->workers = static_cast<int>(n);
        } else if (a == "--rate") {
            char *end = nullptr;
            o->rate = std::strtod(v.c_str(), &end);
            o->burst = o->rate < 1 ? 1 : o->rate;
            if (end && *end == ':') o->burst = std::strtod(end + 1, &end);
            if (end == v.c_str() || !end || *end != '\0' || !(o->rate >= 0) || !(o->burst >= 1) || o->rate > 1e9 ||
                o->burst > 1e9) {
                *error = "--rate takes PER_SECOND or PER_SECOND:BURST";
                return false;
            }
        } else {
            *error = "unknown option " + a;
            return false;
        }
    }
    return true;
}

std::string ownProgram(const char *argv0)
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) return std::string(path, static_cast<size_t>(n));
    return argv0;
}

// Every stored replay played again under these rules: an entry of other rules is kept and
// marked, one that no longer holds is marked refuted. Exits 0 when every current entry holds.
int checkAll(Store &store, VerifierPool &verifier)
{
    int holds = 0, old = 0, refuted = 0;
    for (int64_t id : store.allIds()) {
        const auto replay = store.replay(id);
        if (!replay) continue;
        ReplayHeader header;
        std::vector<uint8_t> frames(REPLAY_MAX_FRAMES);
        char error[300];
        const ReplayReadStatus status =
            decodeReplay(reinterpret_cast<const uint8_t *>(replay->data()), replay->size(), RULES_FINGERPRINT,
                         &header, frames.data(), frames.size(), error, sizeof error);
        std::string standing;
        std::string why;
        if (status == REPLAY_READ_OTHER_RULES) {
            standing = STANDING_OLD_RULES;
            old++;
        } else if (status != REPLAY_READ_OK) {
            standing = STANDING_REFUTED;
            why = error;
            refuted++;
        } else {
            const WorkerVerdict v = verifier.verify(*replay);
            if (v.outcome == WorkerVerdict::WORKER_FAILED) {
                std::printf("entry %" PRId64 ": could not be checked (%s); left as it was\n", id, v.reason.c_str());
                continue;
            }
            const auto entry = store.byId(id);
            const bool same = entry && v.got.score == entry->tally.score && v.frames == entry->frames;
            if (v.outcome == WorkerVerdict::HOLDS && same) {
                standing = STANDING_CURRENT;
                holds++;
            } else {
                standing = STANDING_REFUTED;
                why = v.reason.empty() ? "the board's stored score differs" : v.reason;
                refuted++;
            }
        }
        store.setStanding(id, standing);
        if (standing != STANDING_CURRENT)
            std::printf("entry %" PRId64 ": %s%s%s\n", id, standing.c_str(), why.empty() ? "" : ": ", why.c_str());
    }
    std::printf("checked: %d hold, %d of old rules (kept, marked), %d refuted\n", holds, old, refuted);
    return refuted == 0 ? 0 : 1;
}

// The request log: one line each, as the answer goes out.
thread_local std::chrono::steady_clock::time_point requestStarted;
std::mutex logMutex;

void logRequest(const httplib::Request &req, const httplib::Response &res)
{
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - requestStarted).count();
    const time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
    std::string path = req.path;
    if (path.size() > 200) path = path.substr(0, 200) + "...";
    for (char &c : path)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) c = '?';
    std::lock_guard<std::mutex> lock(logMutex);
    std::printf("%s %s %s %s %d %zu %.1fms\n", when, req.remote_addr.c_str(), req.method.c_str(), path.c_str(),
                res.status, res.body.size(), ms);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--verify-one") == 0) return verifyOneFromStdin();
    if (argc == 2 && std::strcmp(argv[1], "--verify-serve") == 0) return verifyServe();
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    Options o;
    std::string error;
    if (!parseOptions(argc, argv, &o, &error)) {
        std::fprintf(stderr, "bottlebat-board: %s\n%s", error.c_str(), USAGE);
        return 2;
    }
    if (o.workers == 0) {
        const unsigned cores = std::thread::hardware_concurrency();
        o.workers = cores == 0 ? 1 : static_cast<int>(cores);
    }
    // A client gone mid-answer must not end the server.
    signal(SIGPIPE, SIG_IGN);
    // SIGTERM and SIGINT are taken by one thread below: blocked here, before any other
    // thread starts, so every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::unique_ptr<Store> store;
    try {
        store = openStore(o.db);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bottlebat-board: %s\n", e.what());
        return 1;
    }
    VerifierPool verifier(ownProgram(argv[0]), o.workers, 120);
    if (o.check) {
        try {
            return checkAll(*store, verifier);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "bottlebat-board: %s\n", e.what());
            return 1;
        }
    }
    if (!o.site.empty() && access((o.site + "/index.html").c_str(), R_OK) != 0)
        std::fprintf(stderr, "bottlebat-board: warning: %s/index.html is missing: \"watch\" will not play\n",
                     o.site.c_str());

    RateLimiter limiter(o.rate, o.burst);
    httplib::Server server;
    // A connection kept alive holds a thread while it is open, and reconnecting costs a
    // visitor more than the page does: enough threads for the submissions waiting on a worker
    // and some dozens of readers kept alive beside them. A connection gives its thread back
    // after 100 requests or 2 s idle, so more readers than threads take turns, never starve.
    const size_t threads = static_cast<size_t>(o.workers) * 2 + 56;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_keep_alive_max_count(100);
    server.set_keep_alive_timeout(2);
    // Answers are small: sent at once, not held back waiting for the client's acknowledgement.
    server.set_tcp_nodelay(true);
    server.set_read_timeout(10, 0);
    server.set_write_timeout(10, 0);
    server.set_pre_routing_handler([](const httplib::Request &, httplib::Response &) {
        requestStarted = std::chrono::steady_clock::now();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_logger(logRequest);
    BoardOptions options;
    options.site = o.site;
    addBoardRoutes(server, *store, verifier, limiter, options);

    // The HTTP library keeps only 5 connections waiting to be accepted: a burst of players
    // finishing at once, or a load balancer opening its pool, found some of theirs reset.
    // Listening again on the bound socket raises the queue (the kernel caps it at somaxconn).
    int listening = -1;
    server.set_socket_options([&listening](socket_t sock) {
        httplib::default_socket_options(sock);
        listening = sock;
    });
    int port = o.port;
    if (port == 0) {
        port = server.bind_to_any_port(o.host);
        if (port < 0) port = -1;
    } else if (!server.bind_to_port(o.host, port)) {
        port = -1;
    }
    if (port < 0) {
        std::fprintf(stderr, "bottlebat-board: cannot listen on %s:%d\n", o.host.c_str(), o.port);
        return 1;
    }
    if (listening >= 0 && ::listen(listening, SOMAXCONN) != 0) {
        std::fprintf(stderr, "bottlebat-board: warning: the queue of waiting connections stays short (%s)\n",
                     std::strerror(errno));
    }
    std::printf("bottlebat-board: listening on http://%s:%d/ (rules %016" PRIx64 ", %d workers)\n", o.host.c_str(),
                port, static_cast<uint64_t>(RULES_FINGERPRINT), o.workers);
    std::fflush(stdout);

    std::atomic<bool> stopping{false};
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        if (stopping.exchange(true)) return;
        std::printf("bottlebat-board: signal %d, finishing the requests in flight\n", sig);
        std::fflush(stdout);
        server.stop();
    });
    server.listen_after_bind();
    const bool bySignal = stopping.exchange(true);
    // Ended on its own, not asked to: the waiter is woken so it can be joined.
    if (!bySignal) pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    std::printf("bottlebat-board: stopped\n");
    std::fflush(stdout);
    return bySignal ? 0 : 1;
}
