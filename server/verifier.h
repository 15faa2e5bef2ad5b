// Playing submitted matches again. The rules keep their state in the module itself, one match
// per process, so each check runs in a process of its own: this binary started again with
// --verify-one, the replay on its standard input and the verdict on its standard output.
// At most `workers` run at once; a replay that crashes or hangs the rules costs one child,
// never the server.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "replay/replay_file.h"

struct WorkerVerdict {
    enum Outcome { HOLDS, DOES_NOT_HOLD, UNREADABLE, WORKER_FAILED } outcome = WORKER_FAILED;
    ReplayTally got{};
    uint32_t frames = 0;
    std::string reason;
};

class VerifierPool {
  public:
    VerifierPool(std::string program, int workers, int timeoutSeconds);
    WorkerVerdict verify(const std::string &replay);
    int workers() const { return workers_; }

  private:
    WorkerVerdict runChild(const std::string &replay);
    std::string program_;
    int workers_;
    int timeoutSeconds_;
    std::mutex mutex_;
    std::condition_variable freed_;
    int busy_ = 0;
};

// The child's side: reads one replay from stdin, writes one verdict line to stdout.
int verifyOneFromStdin();
// The verdict line, as the child writes it and the parent reads it.
std::string verdictLine(const WorkerVerdict &v);
bool parseVerdictLine(const std::string &line, WorkerVerdict *v);
