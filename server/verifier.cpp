/*
 * Checks replays in processes apart from the server. VerifierPool keeps up to a set number of
 * worker processes, each run from the program with --verify-serve, lends one to each verify call,
 * sends it the replay as four little-endian length bytes and the file, and waits up to a deadline
 * for one verdict line. verifyServe is that worker's loop: it reads the same framing from stdin
 * and forks a child for each replay, so a check that crashes ends only the child, then passes on
 * the child's line or one of its own. verifyOneFromStdin checks a single replay read whole from
 * stdin. Verdicts travel as tab-separated lines from verdictLine, read back by parseVerdictLine.
 */
#include "verifier.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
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

// Loops over short reads, so a length arriving as 1 byte and then 3 still fills all four. False on
// end of input or an error; only a read interrupted by a signal is retried.
bool readAll(int fd, void *into, size_t size)
{
    auto *at = static_cast<uint8_t *>(into);
    while (size > 0) {
        const ssize_t n = read(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Loops over short writes the same way; false on any failed write not interrupted by a signal.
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

// One replay checked in this process: the verdict line. The rules' own notes go to stdout,
// which the caller has sent to nowhere.
std::string checkOne(const uint8_t *image, size_t size)
{
    // Static, which keeps the frame buffer off the stack; each process here runs at most one
    // check.
    static uint8_t frames[REPLAY_MAX_FRAMES];
    WorkerVerdict v;
    ReplayHeader header;
    char error[300];
    // A file over REPLAY_FILE_MAX is not decoded at all. image holds one byte more than that
    // limit, so input that fills it, REPLAY_FILE_MAX + 1 bytes, lands here as too large.
    const ReplayReadStatus status =
        size > REPLAY_FILE_MAX ? REPLAY_READ_MALFORMED
                               : decodeReplay(image, size, RULES_FINGERPRINT, &header, frames, sizeof frames, error,
                                              sizeof error);
    if (size > REPLAY_FILE_MAX) std::snprintf(error, sizeof error, "the file is too large");
    if (status != REPLAY_READ_OK) {
        v.outcome = WorkerVerdict::UNREADABLE;
        v.reason = error;
    } else {
        // Only a decoded replay is played; for an unreadable file got and frames keep
        // WorkerVerdict's initial values.
        const ReplayVerdict r = verifyReplay(header, frames);
        v.outcome = r.matches ? WorkerVerdict::HOLDS : WorkerVerdict::DOES_NOT_HOLD;
        v.got = r.got;
        v.frames = r.frames;
        v.reason = r.reason;
    }
    std::fflush(stdout);
    return verdictLine(v);
}

// The verdict goes out on a copy of stdout; stdout itself goes to nowhere.
int verdictOut()
{
    std::fflush(stdout);
    // The real stdout is kept on a new descriptor before fd 1 is pointed at /dev/null, so nothing
    // the rules print can get between verdict lines. -1 when either descriptor cannot be had.
    const int out = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    if (out < 0 || null < 0) return -1;
    dup2(null, 1);
    close(null);
    return out;
}

// One byte past the largest replay, so a larger file is told apart from one exactly at the limit.
uint8_t image[REPLAY_FILE_MAX + 1];

} // namespace

// Each outcome other than the three named is written as "crashed". Nine tab-separated fields and a
// newline, for instance "holds\t1200\t30\t2\t5\t1\t3\t5400\tok\n"; the reason is flattened so the
// line stays one line.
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

// Reverses verdictLine. An unknown word or a missing number gives false, with v possibly partly
// written; the closing newline is not checked here, so callers check it.
bool parseVerdictLine(const std::string &line, WorkerVerdict *v)
{
    std::istringstream in(line);
    std::string word;
    if (!std::getline(in, word, '\t')) return false;
    if (word == "holds") v->outcome = WorkerVerdict::HOLDS;
    else if (word == "fails") v->outcome = WorkerVerdict::DOES_NOT_HOLD;
    else if (word == "unreadable") v->outcome = WorkerVerdict::UNREADABLE;
    else if (word == "crashed") v->outcome = WorkerVerdict::WORKER_FAILED;
    else return false;
    if (!(in >> v->got.score >> v->got.hits >> v->got.misses >> v->got.itemsLaunched >> v->got.glassCracks >>
          v->got.drinks >> v->frames))
        return false;
    in.get(); // the tab before the reason (>> above skipped the tabs as white space)
    // getline takes the rest, so a reason with spaces comes back whole without its newline, and an
    // empty reason gives "".
    std::getline(in, v->reason);
    return true;
}

// Reads until end of input or until image is full; a larger file stops at REPLAY_FILE_MAX + 1
// bytes, which checkOne reports as too large. 0 once the verdict is written, 3 when it cannot be.
int verifyOneFromStdin()
{
    size_t size = 0;
    while (size < sizeof image) {
        const ssize_t n = read(0, image + size, sizeof image - size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        size += static_cast<size_t>(n);
    }
    const int out = verdictOut();
    if (out < 0) return 3;
    const std::string line = checkOne(image, size);
    return writeAll(out, line.data(), line.size()) ? 0 : 3;
}

int verifyServe()
{
    const int out = verdictOut();
    if (out < 0) return 3;
    // Kept so the forked child can tell whether its parent is still this process.
    const pid_t self = getpid();
    while (true) {
        uint8_t sizeBytes[4];
        if (!readAll(0, sizeBytes, sizeof sizeBytes)) return 0; // the board has gone
        // Little-endian, as runOn writes it: bytes 00 10 00 00 give 4096.
        const uint32_t size = static_cast<uint32_t>(sizeBytes[0]) | static_cast<uint32_t>(sizeBytes[1]) << 8 |
                              static_cast<uint32_t>(sizeBytes[2]) << 16 | static_cast<uint32_t>(sizeBytes[3]) << 24;
        // Larger than any replay: not the board talking. The board starts another.
        if (size > sizeof image || !readAll(0, image, size)) return 3;
        int verdict[2];
        // One pipe per check: the child writes its line and exits, so end of file after the line
        // marks the check done.
        if (pipe2(verdict, O_CLOEXEC) != 0) return 3;
        const pid_t pid = fork();
        if (pid == 0) {
            // Dies with this process, so a check the board gives up on cannot outlive it.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // If this process ended before prctl took effect, the child's parent is already
            // another process, so it exits rather than run unwatched.
            if (getppid() != self) _exit(3);
            close(verdict[0]);
            const std::string line = checkOne(image, size);
            // _exit leaves without atexit handlers or stdio flushing copied from the worker.
            _exit(writeAll(verdict[1], line.data(), line.size()) ? 0 : 3);
        }
        // The worker's own write end is closed so the read below sees end of file once the child's
        // copy closes.
        close(verdict[1]);
        std::string line;
        char buffer[512];
        // A failed fork has nothing to read. Output past about 4096 bytes is read and dropped, so
        // the child is never left blocked on a full pipe.
        while (pid > 0) {
            const ssize_t n = read(verdict[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            if (line.size() < 4096) line.append(buffer, static_cast<size_t>(n));
        }
        close(verdict[0]);
        int status = 0;
        // Reaps the child so no zombie remains; retried only when a signal interrupts waitpid.
        while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        WorkerVerdict v;
        // A line is passed on only from a child that exited with 0 and wrote one that parses and
        // ends in a newline. parseVerdictLine comes before line.back(), so an empty line fails
        // there and back() is never called on it.
        if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !parseVerdictLine(line, &v) ||
            line.back() != '\n') {
            WorkerVerdict failed;
            // A fresh verdict carrying only a reason stands in: no fork, death by a signal with
            // its number, or any other failure.
            failed.reason = pid < 0                ? "no process for the check"
                            : WIFSIGNALED(status) ? "the check crashed (signal " + std::to_string(WTERMSIG(status)) + ")"
                                                   : "the check failed";
            line = verdictLine(failed);
        }
        // A verdict that cannot be delivered ends the worker with 3.
        if (!writeAll(out, line.data(), line.size())) return 3;
    }
}

VerifierPool::VerifierPool(std::string program, int workers, int timeoutSeconds)
    : program_(std::move(program)), workers_(workers < 1 ? 1 : workers), timeoutSeconds_(timeoutSeconds)
{
}

VerifierPool::~VerifierPool()
{
    // Only idle children are retired here, each killed and reaped.
    for (VerifierChild &c : idle_) retire(c);
}

WorkerVerdict VerifierPool::verify(const std::string &replay)
{
    VerifierChild child;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // At most workers_ calls run at once and the rest wait on freed_; the check itself runs
        // outside the lock, so calls proceed side by side, each on its own child.
        freed_.wait(lock, [this] { return busy_ < workers_; });
        busy_++;
        if (!idle_.empty()) {
            child = idle_.back();
            idle_.pop_back();
        }
    }
    // With no idle child, child is a fresh VerifierChild, and runOn starts a worker for any child
    // whose pid is not positive.
    WorkerVerdict v = runOn(child, replay);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        busy_--;
        // retire clears pid when runOn kills a worker, so only a live worker goes back to idle_.
        if (child.pid > 0) idle_.push_back(child);
    }
    freed_.notify_one();
    return v;
}

void VerifierPool::retire(VerifierChild &c)
{
    // A child never started or already retired has no pid and is left alone.
    if (c.pid <= 0) return;
    close(c.to);
    close(c.from);
    // The worker's check child dies with it through the death signal set in verifyServe; waitpid
    // then reaps the worker so no zombie remains, and the reset lets a later retire or start see
    // no process.
    kill(c.pid, SIGKILL);
    int status = 0;
    while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
    }
    c = VerifierChild{};
}

bool VerifierPool::start(VerifierChild &c)
{
    int toChild[2], fromChild[2];
    // O_CLOEXEC keeps these ends out of programs that other threads' children exec meanwhile; dup2
    // onto 0 and 1 clears the flag on those copies, so only they survive exec here.
    if (pipe2(toChild, O_CLOEXEC) != 0) return false;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return false;
    }
    // Built before fork, so the child allocates nothing.
    const char *argv[] = {program_.c_str(), "--verify-serve", nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec: the server has other threads.
        sigset_t none;
        // The signal mask and ignored signals carry across exec, so both are reset for the worker;
        // with SIGPIPE at its default, a worker writing to a board that is gone ends.
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        // The worker's stderr goes to /dev/null; its stdout is the verdict pipe.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        // Nothing else of the server's (its sockets, its database) goes into the child.
        close_range(3, ~0U, 0);
        execv(argv[0], const_cast<char *const *>(argv));
        // 127 when the program cannot be run; the pool learns it only when writing to or reading
        // from the worker fails.
        _exit(127);
    }
    // The child's ends are closed here, so once the worker dies its pipe is closed everywhere and
    // reads see end of file.
    close(toChild[0]);
    close(fromChild[1]);
    if (pid < 0) {
        close(toChild[1]);
        close(fromChild[0]);
        return false;
    }
    c.pid = pid;
    c.to = toChild[1];
    c.from = fromChild[0];
    return true;
}

WorkerVerdict VerifierPool::runOn(VerifierChild &c, const std::string &replay)
{
    WorkerVerdict failed;
    // The same little-endian framing verifyServe decodes: a 4096-byte replay goes as 00 10 00 00.
    const uint32_t size = static_cast<uint32_t>(replay.size());
    const char sizeBytes[4] = {static_cast<char>(size), static_cast<char>(size >> 8), static_cast<char>(size >> 16),
                               static_cast<char>(size >> 24)};
    // One deadline for both attempts, so a retry does not get a fresh timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds_);
    std::string line;
    // A worker that ended while it waited (killed from outside, say) is found either when the
    // replay cannot be written to it or, if the kernel had not yet closed its end of the pipe,
    // when it answers nothing at all. Either way a new one is started and given the replay,
    // once. (A check that crashes never gets here: the worker outlives it and says so.)
    for (int attempt = 0; attempt < 2; attempt++) {
        if (c.pid <= 0 && !start(c)) {
            failed.reason = "no worker process";
            return failed;
        }
        if (!writeAll(c.to, sizeBytes, sizeof sizeBytes) || !writeAll(c.to, replay.data(), replay.size())) {
            retire(c);
            failed.reason = "the worker did not take the replay";
            continue;
        }
        line.clear();
        bool silent = false;
        char buffer[512];
        // Reads until the line ends in a newline. A poll that times out returns 0 and loops back
        // to the deadline check.
        while (line.empty() || line.back() != '\n') {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                // Killing the worker kills the check with it (it dies with its parent).
                retire(c);
                failed.reason = "the check took too long";
                return failed;
            }
            pollfd p{c.from, POLLIN, 0};
            const int ready = poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) continue;
            const ssize_t n = read(c.from, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // End of file, a read error, or more than 4096 bytes without a newline all count as a
            // failed check, and the worker is killed.
            if (n <= 0 || line.size() > 4096) {
                // True only when nothing at all arrived, the sign of a worker that had already
                // ended; only then is a second attempt made. A worker that sent part of a line and
                // closed is not retried.
                silent = line.empty();
                retire(c);
                failed.reason = "the check failed";
                break;
            }
            line.append(buffer, static_cast<size_t>(n));
        }
        // pid still set means the loop ended on a whole line, not on a retire.
        if (c.pid > 0) break; // an answer came
        if (!silent) return failed;
    }
    // Both attempts failed to hand the replay over.
    if (c.pid <= 0) return failed;
    WorkerVerdict v;
    // A whole line that does not parse means the worker is not keeping to the protocol, so it is
    // killed rather than reused.
    if (!parseVerdictLine(line, &v)) {
        retire(c);
        failed.reason = "the check failed";
        return failed;
    }
    // A failure the worker reports without a reason still reaches the caller with one.
    if (v.outcome == WorkerVerdict::WORKER_FAILED && v.reason.empty()) v.reason = "the check failed";
    return v;
}
