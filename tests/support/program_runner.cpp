#include "tests/support/program_runner.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {
double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}
} // namespace

std::string ProgramPath(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    return std::string(MORVEK_BIN_DIR) + "/" + name;
}

ProgramResult RunProgram(const ProgramRun& run) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) return {};
    signal(SIGPIPE, SIG_IGN);

    std::string path = ProgramPath(run.program);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        if (!run.working_dir.empty() && chdir(run.working_dir.c_str()) != 0) _exit(126);
        for (const auto& e : run.env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const auto& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);

    ProgramResult result;
    WriteAll(in_pipe[1], run.input);
    int in_fd = in_pipe[1];
    bool waited_text_seen = run.wait_for_text.empty();
    size_t next_step = 0;
    auto output_holds = [&result](const std::string& text) {
        return result.out.find(text) != std::string::npos || result.err.find(text) != std::string::npos;
    };
    if (run.close_input && waited_text_seen && run.then.empty()) {
        close(in_fd);
        in_fd = -1;
    }

    double deadline = Now() + run.timeout_seconds;
    double signal_time = -1; // when the delayed signal is due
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
                left = std::min(left, signal_time - Now());
            }
        }
        pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
        if (!out_open) fds[0].fd = -1;
        if (!err_open) fds[1].fd = -1;
        int ready = poll(fds, 2, static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno != EINTR) break;
        char buffer[4096];
        for (int i = 0; i < 2; i++) {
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
            if (in_fd >= 0) {
                WriteAll(in_fd, run.input_after_text);
                if (run.close_input && run.then.empty()) {
                    close(in_fd);
                    in_fd = -1;
                }
            }
            if (run.signal_after_text && run.signal_delay_seconds > 0) {
                signal_time = Now() + run.signal_delay_seconds;
            } else if (run.signal_after_text) {
                kill(pid, run.signal_after_text);
            }
        }
        while (waited_text_seen && next_step < run.then.size() && output_holds(run.then[next_step].wait_for_text)) {
            if (in_fd >= 0) WriteAll(in_fd, run.then[next_step].input);
            if (++next_step == run.then.size() && run.close_input && in_fd >= 0) {
                close(in_fd);
                in_fd = -1;
            }
        }
    }
    if (in_fd >= 0) close(in_fd);
    close(out_pipe[0]);
    close(err_pipe[0]);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}
