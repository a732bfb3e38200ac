// Runs one of the programs as a child process: arguments, a base directory, text fed to its
// standard input, its output collected, and a kill when it runs past its time.
#pragma once

#include <string>
#include <vector>

struct ProgramResult {
    int exit_code = -1; // -1 when it ended by a signal
    int signal = 0;     // the signal that ended it, 0 when it exited
    bool timed_out = false;
    std::string out;
    std::string err;
};

struct ProgramRun {
    std::string program = "winmorvek"; // a name in the build's bin directory, or a path
    std::vector<std::string> args;
    std::string input;         // written to its standard input
    bool close_input = true;   // close standard input after the text (EOF)
    double timeout_seconds = 20;
    std::vector<std::string> env; // extra NAME=value entries
    std::string working_dir;      // empty: the test's own
    // Sent once the output holds this text (e.g. a signal after start-up); 0 for none.
    int signal_after_text = 0;
    std::string wait_for_text;
    // How long after the text the signal is sent.
    double signal_delay_seconds = 0;
    // A file the program writes (its console log, say) whose text counts as output for the waits,
    // for what a client with a window no longer prints.
    std::string watch_file;
    // Written to standard input once the output holds wait_for_text (before any signal).
    std::string input_after_text;
    // Further steps after that one, in order: once the output holds a step's text (anywhere),
    // its input is written.
    struct Step {
        std::string wait_for_text;
        std::string input;
        double delay_seconds = 0; // how long after the text the input is written
    };
    std::vector<Step> then;
};

ProgramResult RunProgram(const ProgramRun& run);
std::string ProgramPath(const std::string& name);

// A program started and left running while the test talks to it: input written when the test
// wants, its output read as it comes (Pump), texts waited for with a time-out. The destructor
// kills a program that is still running.
class StartedProgram {
public:
    StartedProgram() = default;
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;
    ~StartedProgram();

    // run.program, args, env and working_dir are used; false when it could not be started.
    bool Start(const ProgramRun& run);
    bool Running() const { return pid_ > 0; }
    void Write(const std::string& text);
    // Reads what the program printed, waiting up to the time for the first of it.
    void Pump(double wait_seconds = 0);
    // Pumps until the output (standard output and error) holds the text at or after the offset;
    // false when the time ran out or the program ended first.
    bool WaitFor(const std::string& text, double timeout_seconds, size_t from = 0);
    const std::string& Out() const { return out_; }
    const std::string& Err() const { return err_; }
    // Sends the signal to the program while it runs.
    void Signal(int number);
    // Closes its standard input and waits for it to end, killing it after the time.
    ProgramResult End(double timeout_seconds = 20);

private:
    int pid_ = -1;
    std::string data_home_;
    int in_fd_ = -1, out_fd_ = -1, err_fd_ = -1;
    std::string out_, err_;
};
