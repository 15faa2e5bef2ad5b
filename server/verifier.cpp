#include "verifier.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "replay/replay_store.h"
#include "replay/verify.h"
#include "rules_fingerprint.h"

namespace {

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Texts in the line are one field each: tabs and line ends become spaces.
std::string flat(std::string s)
{
    for (char &c : s)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return s;
}

} // namespace

std::string verdictLine(const WorkerVerdict &v)
{
    const char *word = v.outcome == WorkerVerdict::HOLDS           ? "holds"
                       : v.outcome == WorkerVerdict::DOES_NOT_HOLD ? "fails"
                       : v.outcome == WorkerVerdict::UNREADABLE    ? "unreadable"
                                                                   : "crashed";
    std::ostringstream out;
    out << word << '\t' << v.got.score << '\t' << v.got.hits << '\t' << v.got.misses << '\t' << v.got.itemsLaunched
        << '\t' << v.got.glassCracks << '\t' << v.got.drinks << '\t' << v.frames << '\t' << flat(v.reason) << '\n';
    return out.str();
}

bool parseVerdictLine(const std::string &line, WorkerVerdict *v)
{
    std::istringstream in(line);
    std::string word;
    if (!std::getline(in, word, '\t')) return false;
    if (word == "holds") v->outcome = WorkerVerdict::HOLDS;
    else if (word == "fails") v->outcome = WorkerVerdict::DOES_NOT_HOLD;
    else if (word == "unreadable") v->outcome = WorkerVerdict::UNREADABLE;
    else return false;
    if (!(in >> v->got.score >> v->got.hits >> v->got.misses >> v->got.itemsLaunched >> v->got.glassCracks >>
          v->got.drinks >> v->frames))
        return false;
    in.get(); // the tab before the reason (>> above skipped the tabs as white space)
    std::getline(in, v->reason);
    return true;
}

int verifyOneFromStdin()
{
    static uint8_t image[REPLAY_FILE_MAX + 1];
    static uint8_t frames[REPLAY_MAX_FRAMES];
    size_t size = 0;
    while (size < sizeof image) {
        const ssize_t n = read(0, image + size, sizeof image - size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        size += static_cast<size_t>(n);
    }
    // The verdict goes out on a copy of stdout; the rules' own notes go to nowhere.
    const int out = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    if (out < 0 || null < 0) return 3;
    dup2(null, 1);

    WorkerVerdict v;
    ReplayHeader header;
    char error[300];
    const ReplayReadStatus status =
        size > REPLAY_FILE_MAX ? REPLAY_READ_MALFORMED
                               : decodeReplay(image, size, RULES_FINGERPRINT, &header, frames, sizeof frames, error,
                                              sizeof error);
    if (size > REPLAY_FILE_MAX) std::snprintf(error, sizeof error, "the file is too large");
    if (status != REPLAY_READ_OK) {
        v.outcome = WorkerVerdict::UNREADABLE;
        v.reason = error;
    } else {
        const ReplayVerdict r = verifyReplay(header, frames);
        v.outcome = r.matches ? WorkerVerdict::HOLDS : WorkerVerdict::DOES_NOT_HOLD;
        v.got = r.got;
        v.frames = r.frames;
        v.reason = r.reason;
    }
    std::fflush(stdout);
    const std::string line = verdictLine(v);
    return writeAll(out, line.data(), line.size()) ? 0 : 3;
}

VerifierPool::VerifierPool(std::string program, int workers, int timeoutSeconds)
    : program_(std::move(program)), workers_(workers < 1 ? 1 : workers), timeoutSeconds_(timeoutSeconds)
{
}

WorkerVerdict VerifierPool::verify(const std::string &replay)
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        freed_.wait(lock, [this] { return busy_ < workers_; });
        busy_++;
    }
    WorkerVerdict v = runChild(replay);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        busy_--;
    }
    freed_.notify_one();
    return v;
}

WorkerVerdict VerifierPool::runChild(const std::string &replay)
{
    WorkerVerdict failed;
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0) {
        failed.reason = "no pipe for a worker";
        return failed;
    }
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        failed.reason = "no pipe for a worker";
        return failed;
    }
    const char *argv[] = {program_.c_str(), "--verify-one", nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec: the server has other threads.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        // Nothing else of the server's (its sockets, its database) goes into the child.
        close_range(3, ~0U, 0);
        execv(argv[0], const_cast<char *const *>(argv));
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    if (pid < 0) {
        close(toChild[1]);
        close(fromChild[0]);
        failed.reason = "no worker process";
        return failed;
    }
    // The child reads all of its input before it writes anything, and a pipe holds 64 KiB,
    // the most a submission can be: writing first cannot stall.
    writeAll(toChild[1], replay.data(), replay.size());
    close(toChild[1]);

    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds_);
    bool timedOut = false;
    char buffer[512];
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fromChild[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        const ssize_t n = read(fromChild[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (line.size() < 4096) line.append(buffer, static_cast<size_t>(n));
    }
    close(fromChild[0]);
    if (timedOut) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    WorkerVerdict v;
    if (timedOut) {
        failed.reason = "the check took too long";
        return failed;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !parseVerdictLine(line, &v)) {
        failed.reason = WIFSIGNALED(status) ? "the check crashed (signal " + std::to_string(WTERMSIG(status)) + ")"
                                            : "the check failed";
        return failed;
    }
    return v;
}
