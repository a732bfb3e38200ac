/*
 * Forks a program with its standard streams on pipes and drives it in one of two ways. RunProgram
 * does everything in one poll loop: it feeds input, collects output, sends the delayed signal and
 * plays the steps, until both outputs close or time runs out. StartedProgram keeps the pipes open
 * between calls, and the test pumps them. Both rely on Launch to create the child's data directory
 * and on Reap to remove it.
 */
#include "tests/support/program_runner.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {
// A monotonic clock, so setting the system time cannot shorten or stretch a deadline.
double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}
} // namespace

namespace {
// The programs write their desktop association into the user's data directory at every start.
// Children started any other way (a terminal of their own, the console hooks' controller) find
// this directory in the test's own environment, never the user's.
[[maybe_unused]] const bool data_home_set = [] {
    // The last argument replaces a value inherited from the user's environment.
    setenv("XDG_DATA_HOME", MORVEK_BIN_DIR "/../tests/data-home", 1);
    return true;
}();

bool SetsDataHome(const std::vector<std::string>& env) {
    // rfind at position 0 can match only at the start, which makes it a prefix test.
    return std::any_of(env.begin(), env.end(), [](const std::string& e) { return e.rfind("XDG_DATA_HOME=", 0) == 0; });
}
} // namespace

std::string ProgramPath(const std::string& name) {
    // execv does not search PATH, so a bare name needs its directory added; a slash marks a path
    // to use as it is.
    if (name.find('/') != std::string::npos) return name;
    return std::string(MORVEK_BIN_DIR) + "/" + name;
}

namespace {
// Forks the program with its standard streams on three pipes; the parent's ends in fds (input,
// output, error), the data directory made for it (removed by Reap) in data_home. -1 when no
// pipes could be made.
pid_t Launch(const ProgramRun& run, int fds[3], std::string* data_home_out) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) return -1;
    // Otherwise writing to a program that has ended would kill the test; now write fails with an
    // error and the callers stop. An ignored signal stays ignored across exec, so the child
    // inherits this.
    signal(SIGPIPE, SIG_IGN);

    std::string path = ProgramPath(run.program);
    // Each child its own data directory, unless the test chose one.
    std::string data_home;
    if (!SetsDataHome(run.env)) {
        const char* tmp = std::getenv("TMPDIR");
        data_home = std::string(tmp && *tmp ? tmp : "/tmp") + "/morvek-data-XXXXXX";
        // mkdtemp fills in the X characters in place. On failure the name is cleared, so the child
        // keeps the test's own setting and Reap removes nothing.
        if (!mkdtemp(data_home.data())) data_home.clear();
    }
    // putenv keeps the pointer instead of copying, so the string has to live until execv.
    std::string data_home_entry = "XDG_DATA_HOME=" + data_home;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // A write end of its own input left open in the child would keep it from ever seeing end
        // of file.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        if (!run.working_dir.empty() && chdir(run.working_dir.c_str()) != 0) _exit(126);
        if (!data_home.empty()) putenv(data_home_entry.data());
        for (const auto& e : run.env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const auto& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        // _exit skips the exit handlers and stream buffers copied from the test. 127 means the
        // program could not be executed, 126 that its working directory could not be entered.
        _exit(127);
    }
    // The parent drops the child's ends; while it held a write end, the output pipes would never
    // report end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    fds[0] = in_pipe[1];
    fds[1] = out_pipe[0];
    fds[2] = err_pipe[0];
    *data_home_out = data_home;
    return pid;
}

// Waits without a limit, so a caller with a deadline kills the program first. The directory is
// removed only after the child has ended.
void Reap(pid_t pid, ProgramResult* result, const std::string& data_home) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (!data_home.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(data_home, ignored);
    }
    if (WIFEXITED(status)) result->exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result->signal = WTERMSIG(status);
}
} // namespace

ProgramResult RunProgram(const ProgramRun& run) {
    int ends[3];
    std::string data_home;
    pid_t pid = Launch(run, ends, &data_home);
    // A failed launch gives the default result: exit code -1 with signal 0.
    if (pid < 0) return {};

    ProgramResult result;
    // Input is written as the program takes it, beside reading its output: a program that prints
    // while it reads would otherwise block on a full pipe while the input waits behind it.
    int in_fd = ends[0];
    fcntl(in_fd, F_SETFL, fcntl(in_fd, F_GETFL) | O_NONBLOCK);
    std::string pending = run.input;
    size_t written = 0;
    // With no text to wait for, the first wait counts as met, and input_after_text and
    // signal_after_text are not used.
    bool waited_text_seen = run.wait_for_text.empty();
    size_t next_step = 0;
    // Searches everything collected so far, so a text split across two reads is still found. A
    // watch file that does not exist yet reads as empty.
    auto output_holds = [&result, &run](const std::string& text) {
        if (result.out.find(text) != std::string::npos || result.err.find(text) != std::string::npos) return true;
        if (run.watch_file.empty()) return false;
        std::ifstream file(run.watch_file, std::ios::binary);
        std::string written_text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return written_text.find(text) != std::string::npos;
    };
    auto close_input_when_done = [&] {
        // Input closes only when nothing more can be queued: all of it written, the first text
        // seen and every step taken.
        if (in_fd >= 0 && written == pending.size() && run.close_input && waited_text_seen &&
            next_step == run.then.size()) {
            close(in_fd);
            in_fd = -1;
        }
    };
    // With nothing to write, waiting for the first pass could leave the program expecting input
    // while poll waits for its output.
    close_input_when_done();

    double deadline = Now() + run.timeout_seconds;
    double signal_time = -1; // when the delayed signal is due
    double step_time = -1;   // when the input of a delayed step is due
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        double left = deadline - Now();
        if (left <= 0) {
            result.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        if (signal_time >= 0) {
            if (Now() >= signal_time) {
                kill(pid, run.signal_after_text);
                signal_time = -1;
            } else {
                // Wakes poll in time for the signal: due in 0.2 s with 15 s left, it waits about
                // 0.2 s.
                left = std::min(left, signal_time - Now());
            }
        }
        if (step_time >= 0) left = std::min(left, std::max(step_time - Now(), 0.0));
        if (!run.watch_file.empty()) left = std::min(left, 0.1); // the file is read, not polled
        pollfd fds[3] = {{ends[1], POLLIN, 0}, {ends[2], POLLIN, 0}, {-1, POLLOUT, 0}};
        // poll skips negative descriptors, so a closed output no longer wakes it.
        if (!out_open) fds[0].fd = -1;
        if (!err_open) fds[1].fd = -1;
        // Polled only while text is pending, since an empty pipe is always writable and would make
        // the loop spin.
        if (in_fd >= 0 && written < pending.size()) fds[2].fd = in_fd;
        // The added millisecond makes up for truncation: 0.0004 s waits 1 ms instead of 0.
        int ready = poll(fds, 3, static_cast<int>(left * 1000) + 1);
        // After an interruption revents are still zero, so the pass reads nothing and goes on to
        // the waits.
        if (ready < 0 && errno != EINTR) break;
        if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(in_fd, pending.data() + written, pending.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            if (n < 0 && errno != EAGAIN && errno != EINTR) written = pending.size(); // the program is gone
            close_input_when_done();
        }
        char buffer[4096];
        for (int i = 0; i < 2; i++) {
            // A hang-up is read too: remaining output comes first, then read returns 0 and that
            // side is marked closed.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
            if (n <= 0) {
                if (i == 0) out_open = false;
                else err_open = false;
                continue;
            }
            (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
        }
        if (!waited_text_seen && output_holds(run.wait_for_text)) {
            waited_text_seen = true;
            pending += run.input_after_text;
            if (run.signal_after_text && run.signal_delay_seconds > 0) {
                signal_time = Now() + run.signal_delay_seconds;
            } else if (run.signal_after_text) {
                kill(pid, run.signal_after_text);
            }
        }
        while (waited_text_seen && next_step < run.then.size() && output_holds(run.then[next_step].wait_for_text)) {
            // The delay runs from the first pass that finds the text, and -1 means no step is
            // pending. Without a delay the step's input is queued in this same pass.
            if (step_time < 0) step_time = Now() + run.then[next_step].delay_seconds;
            if (Now() < step_time) break;
            step_time = -1;
            pending += run.then[next_step].input;
            next_step++;
        }
        close_input_when_done();
    }
    // Closed before the wait in Reap, so a program that shut its outputs but still reads gets end
    // of file.
    if (in_fd >= 0) close(in_fd);
    close(ends[1]);
    close(ends[2]);

    Reap(pid, &result, data_home);
    return result;
}

StartedProgram::~StartedProgram() {
    // End sets pid_ to -1, so a program already reaped is not killed or waited for again.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        ProgramResult ignored;
        Reap(pid_, &ignored, data_home_);
    }
    for (int fd : {in_fd_, out_fd_, err_fd_})
        if (fd >= 0) close(fd);
}

bool StartedProgram::Start(const ProgramRun& run) {
    int fds[3];
    pid_ = Launch(run, fds, &data_home_);
    if (pid_ < 0) return false;
    in_fd_ = fds[0];
    out_fd_ = fds[1];
    err_fd_ = fds[2];
    return true;
}

// This pipe stays in blocking mode, so a full pipe holds the test here until the program reads.
void StartedProgram::Write(const std::string& text) {
    size_t written = 0;
    while (in_fd_ >= 0 && written < text.size()) {
        ssize_t n = write(in_fd_, text.data() + written, text.size() - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            break; // the program is gone
        }
    }
}

void StartedProgram::Pump(double wait_seconds) {
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    int wait = static_cast<int>(wait_seconds * 1000);
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (poll(fds, 2, wait) <= 0) return;
        // Only the first poll waits; later passes take what is already there and return once
        // nothing is ready.
        wait = 0;
        char buffer[4096];
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
            if (n <= 0) {
                // Its end of the pipe is closed: the program is ending.
                close(fds[i].fd);
                (i == 0 ? out_fd_ : err_fd_) = -1;
                fds[i].fd = -1;
                continue;
            }
            (i == 0 ? out_ : err_).append(buffer, static_cast<size_t>(n));
        }
    }
}

bool StartedProgram::WaitFor(const std::string& text, double timeout_seconds, size_t from) {
    double deadline = Now() + timeout_seconds;
    for (;;) {
        // Checked before the time and the pipes, so text from the last Pump counts even if the
        // program has just closed its outputs.
        if (out_.find(text, from) != std::string::npos || err_.find(text) != std::string::npos) return true;
        double left = deadline - Now();
        if (left <= 0 || (out_fd_ < 0 && err_fd_ < 0)) return false;
        Pump(std::min(left, 0.05));
    }
}

void StartedProgram::Signal(int number) {
    if (pid_ > 0) kill(pid_, number);
}

ProgramResult StartedProgram::End(double timeout_seconds) {
    ProgramResult result;
    if (pid_ <= 0) return result;
    if (in_fd_ >= 0) {
        close(in_fd_);
        in_fd_ = -1;
    }
    double deadline = Now() + timeout_seconds;
    while ((out_fd_ >= 0 || err_fd_ >= 0) && Now() < deadline) Pump(std::min(deadline - Now(), 0.05));
    // An output still open at the deadline counts as a time-out, and the kill lets the wait in
    // Reap finish.
    if (out_fd_ >= 0 || err_fd_ >= 0) {
        result.timed_out = true;
        kill(pid_, SIGKILL);
    }
    Reap(pid_, &result, data_home_);
    // From here Signal and the destructor leave this process number alone, which the system may
    // give to another process.
    pid_ = -1;
    // Collects what was still in the pipes when the program was killed.
    Pump();
    result.out = out_;
    result.err = err_;
    return result;
}
