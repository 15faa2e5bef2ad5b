// Playing submitted matches again. The rules keep their state in the module itself, one match
// per process, so each check runs in a process of its own. Each worker is a child of the board,
// this binary started again with --verify-serve, which waits for replays on its standard input
// and checks each in a fresh fork of itself: every match starts from the globals exactly as a
// new process has them, and the cost of starting the binary (loading its libraries) is paid
// once per worker, not once per check. At most `workers` checks run at once; a replay that
// crashes the rules costs one fork, one that hangs them costs its worker (killed, started
// again for the next), never the server.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

#include "replay/replay_file.h"

struct WorkerVerdict {
    enum Outcome { HOLDS, DOES_NOT_HOLD, UNREADABLE, WORKER_FAILED } outcome = WORKER_FAILED;
    ReplayTally got{};
    uint32_t frames = 0;
    std::string reason;
};

// A worker: its process and the two ends of its pipes (-1 when none is running).
struct VerifierChild {
    pid_t pid = -1;
    int to = -1, from = -1;
};

class VerifierPool {
  public:
    VerifierPool(std::string program, int workers, int timeoutSeconds);
    ~VerifierPool();
    VerifierPool(const VerifierPool &) = delete;
    VerifierPool &operator=(const VerifierPool &) = delete;
    WorkerVerdict verify(const std::string &replay);
    int workers() const { return workers_; }

  private:
    bool start(VerifierChild &c);
    static void retire(VerifierChild &c);
    WorkerVerdict runOn(VerifierChild &c, const std::string &replay);
    std::string program_;
    int workers_;
    int timeoutSeconds_;
    std::mutex mutex_;
    std::condition_variable freed_;
    int busy_ = 0;
    std::vector<VerifierChild> idle_; // workers started and waiting for a replay
};

// The worker's side: replays on stdin, each a 4-byte little-endian length and the file; one
// verdict line each on stdout, in order. Ends when stdin does.
int verifyServe();
// The same for one replay, the whole of stdin (bottlebat-board --verify-one).
int verifyOneFromStdin();
// The verdict line, as the child writes it and the parent reads it.
std::string verdictLine(const WorkerVerdict &v);
bool parseVerdictLine(const std::string &line, WorkerVerdict *v);
