// The real programs as an operator meets them: the dedicated console on a pipe and on a terminal,
// start-up errors, and the ways out.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/sample.h"

namespace {
const char* const STARTED = "========Morvek Initialized=========\n";

ProgramResult RunDedicated(const TempDir& base, std::vector<std::string> args, ProgramRun run = {}) {
    run.args = {"-basedir", CopySampleGame(base), "-nolan", "-dedicated"};
    run.args.insert(run.args.end(), args.begin(), args.end());
    if (run.timeout_seconds == 20) run.timeout_seconds = 30;
    return RunProgram(run);
}

std::string Framed(const std::string& text) {
    const std::string stars = "***********************************\n";
    return "\n" + stars + "ERROR: " + text + "\nPress Enter to exit\n" + stars;
}

TEST(DedicatedProgram, StartsInOrderAndQuitsFromItsConsole) {
    TempDir base;
    ProgramRun run;
    run.input = "quit\n";
    ProgramResult result = RunDedicated(base, {}, run);
    ASSERT_FALSE(result.timed_out) << result.out << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    size_t at = 0;
    for (const char* line : {"Host_Init\n", "Exe: ", "32.0 megabyte heap\n", "Host Initialized\n", STARTED}) {
        size_t found = result.out.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << result.out;
        at = found;
    }
    EXPECT_EQ(result.err, ""); // no start-up dialog text for a dedicated server
}

TEST(DedicatedProgram, PipedLinesRunOneByOne) {
    TempDir base;
    ProgramRun run;
    run.input = "nosuchcommand1\r\nnosuchcommand2\nquit\n";
    ProgramResult result = RunDedicated(base, {}, run);
    ASSERT_FALSE(result.timed_out) << result.out << result.err;
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("Unknown command \"nosuchcommand1\""), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Unknown command \"nosuchcommand2\""), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("nosuchcommand1\r\n"), std::string::npos); // a pipe is not echoed
}

// A server manager piping a long script: more than the key queue, the command buffer and the
// pipe hold at once, so it arrives in pieces; every line runs once, in order, and then "quit".
TEST(DedicatedProgram, ALongPipedScriptRunsEveryLineInOrder) {
    TempDir base;
    ProgramRun run;
    int count = 0;
    while (run.input.size() < 64 * 1024) run.input += "echo " + std::to_string(count++) + "\n";
    run.input += "quit\n";
    run.timeout_seconds = 60;
    ProgramResult result = RunDedicated(base, {}, run);
    ASSERT_FALSE(result.timed_out) << result.out.substr(result.out.size() > 2000 ? result.out.size() - 2000 : 0);
    EXPECT_EQ(result.exit_code, 0);
    // "echo" prints each word and a blank.
    std::vector<int> numbers;
    size_t at = 0;
    while (at < result.out.size()) {
        size_t end = result.out.find('\n', at);
        if (end == std::string::npos) end = result.out.size();
        std::string line = result.out.substr(at, end - at);
        at = end + 1;
        if (line.size() < 2 || line.back() != ' ') continue;
        line.pop_back();
        if (line.find_first_not_of("0123456789") != std::string::npos) continue;
        numbers.push_back(std::stoi(line));
    }
    ASSERT_EQ(static_cast<int>(numbers.size()), count) << "lines lost or doubled";
    // A spliced line ("echo 12echo 13") prints no number of its own, so it shows here too.
    for (int i = 0; i < count; i++) ASSERT_EQ(numbers[static_cast<size_t>(i)], i) << "out of order at line " << i;
}

TEST(DedicatedProgram, StartupErrorsAreFramedAndExitAtOnce) {
    struct Row {
        std::vector<std::string> args;
        std::string text;
    } rows[] = {
        {{"-zone"}, "Memory_Init: you must specify a size in KB after -zone"},
        {{"-listen"}, "Only one of -dedicated or -listen can be specified"},
        {{"-heapsize", "0"}, "Bad -heapsize value: 0 (1 to 2097151 KB)"},
        {{"-heapsize", "2097152"}, "Bad -heapsize value: 2097152 (1 to 2097151 KB)"},
        {{"-heapsize", "5120", "-wendel"}, "Only  5.0 megs of memory available, can't execute game"},
    };
    for (const auto& row : rows) {
        TempDir base;
        ProgramRun run;
        run.timeout_seconds = 15; // a fatal error that waited for Enter on a pipe would run into this
        ProgramResult result = RunDedicated(base, row.args, run);
        EXPECT_FALSE(result.timed_out) << row.text;
        EXPECT_EQ(result.exit_code, 1) << row.text << "\n" << result.out << result.err;
        EXPECT_NE(result.out.find(Framed(row.text)), std::string::npos) << result.out;
        EXPECT_NE(result.err.find("Morvek Error: " + row.text), std::string::npos) << result.err;
    }
}

TEST(DedicatedProgram, TerminationSignalsShutDownOnceAndExitZero) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        TempDir base;
        ProgramRun run;
        run.close_input = false; // a server that keeps its console open
        run.wait_for_text = STARTED;
        run.signal_after_text = sig;
        ProgramResult result = RunDedicated(base, {}, run);
        ASSERT_FALSE(result.timed_out) << sig << result.out;
        EXPECT_EQ(result.signal, 0) << sig;
        EXPECT_EQ(result.exit_code, 0) << sig << result.out << result.err;
        EXPECT_EQ(result.out.find("recursive shutdown"), std::string::npos) << result.out;
    }
}

TEST(ClientProgram, MissingGameDataIsFatalOnStderr) {
    TempDir base;
    ProgramRun run;
    run.args = {"-basedir", base.path()};
    run.env = {"SDL_VIDEODRIVER=dummy"};
    ProgramResult result = RunProgram(run);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("Starting Calyrix...\n"), std::string::npos) << result.err;
    // gfx.wad is the first file start-up cannot do without.
    EXPECT_NE(result.err.find("Morvek Error: W_LoadWadFile: couldn't load gfx.wad\n"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
}

// The local flags a new terminal starts with.
tcflag_t FreshTerminalFlags() {
    int master, slave;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return 0;
    termios t{};
    tcgetattr(slave, &t);
    close(slave);
    close(master);
    return t.c_lflag;
}

// A program on a terminal of its own (a pseudo-terminal whose controlling process it is).
class PtyProgram {
public:
    explicit PtyProgram(const std::vector<std::string>& args) {
        std::string path = ProgramPath("winmorvek");
        std::vector<char*> argv{path.data()};
        args_ = args;
        for (auto& a : args_) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            execv(path.c_str(), argv.data());
            _exit(127);
        }
    }
    ~PtyProgram() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    bool Started() const { return pid_ > 0 && master_ >= 0; }
    // Reads until the output holds the text; false when the time runs out first.
    bool WaitFor(const std::string& text, double seconds = 20) {
        double end = Now() + seconds;
        while (output_.find(text) == std::string::npos) {
            double left = end - Now();
            if (left <= 0) return false;
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
            char buffer[4096];
            ssize_t n = read(master_, buffer, sizeof(buffer));
            if (n <= 0) return output_.find(text) != std::string::npos;
            output_.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }
    void Type(const std::string& text) { ASSERT_EQ(write(master_, text.data(), text.size()), (ssize_t)text.size()); }
    tcflag_t LocalFlags() const {
        termios t{};
        tcgetattr(master_, &t);
        return t.c_lflag;
    }
    // The exit code, or -1 when it did not exit by itself in time.
    int Wait(double seconds = 20) {
        double end = Now() + seconds;
        int status = 0;
        while (Now() < end) {
            WaitFor("\x01\x02", 0.05); // keep draining the terminal
            pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
        }
        return -1;
    }
    const std::string& output() const { return output_; }

private:
    static double Now() {
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        return t.tv_sec + t.tv_nsec * 1e-9;
    }
    std::vector<std::string> args_;
    pid_t pid_ = -1;
    int master_ = -1;
    bool exited_ = false;
    std::string output_;
};

TEST(DedicatedTerminal, RawWhileRunningEchoesTypingAndCtrlCRestores) {
    TempDir base;
    PtyProgram program({"-basedir", CopySampleGame(base), "-nolan", "-dedicated"});
    ASSERT_TRUE(program.Started());
    tcflag_t before = FreshTerminalFlags();
    ASSERT_TRUE(before & ICANON);
    ASSERT_TRUE(program.WaitFor("Morvek Initialized=========")) << program.output(); // lines end "\r\n" here
    tcflag_t running = program.LocalFlags();
    EXPECT_FALSE(running & ICANON);
    EXPECT_FALSE(running & ECHO);
    EXPECT_TRUE(running & ISIG);

    program.Type("nosuchx\x7f" "command\r");
    EXPECT_TRUE(program.WaitFor("nosuchx\b \bcommand\r")) << program.output(); // its own echo
    EXPECT_TRUE(program.WaitFor("Unknown command \"nosuchcommand\"")) << program.output();

    program.Type("\x03"); // Ctrl+C through the terminal
    EXPECT_EQ(program.Wait(), 0) << program.output();
    EXPECT_EQ(program.LocalFlags(), before);
}

TEST(DedicatedTerminal, FatalErrorWaitsForEnter) {
    TempDir base;
    PtyProgram program({"-basedir", CopySampleGame(base), "-nolan", "-dedicated", "-zone"});
    ASSERT_TRUE(program.Started());
    tcflag_t before = FreshTerminalFlags();
    ASSERT_TRUE(program.WaitFor("Press Enter to exit")) << program.output();
    EXPECT_EQ(program.Wait(1), -1); // still waiting
    program.Type("\r");
    EXPECT_EQ(program.Wait(), 1) << program.output();
    EXPECT_EQ(program.LocalFlags(), before);
}
} // namespace
