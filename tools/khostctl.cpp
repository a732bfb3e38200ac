// khostctl -- PROGRAM ARGS...
// Starts a dedicated server with console hooks and drives them from standard input, one request a
// line: "write TEXT" (a line feed is added), "read FIRST LAST", "lines", "setlines N", "code N"
// (any request code, no data) and "sleep S". Each request prints "result R", then for "read" the
// text in lines of 80 characters and for "lines" the count; a request that gets no answer within
// 5 seconds prints "timeout" and ends with status 2. The server's output goes to standard error.
// At the end of the input khostctl waits for the server and exits with its status.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tools/lib/khost_control.h"

namespace {
constexpr size_t LINE_WIDTH = 80;

[[noreturn]] void TimedOut(tool::KhostControl& control) {
    std::printf("timeout\n");
    std::fflush(stdout);
    control.Kill();
    control.Wait();
    std::exit(2);
}

void PrintResult(uint32_t result) { std::printf("result %u\n", result); }

int32_t Number(const std::string& text) { return static_cast<int32_t>(std::strtoll(text.c_str(), nullptr, 10)); }
} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], "--") != 0) {
        std::fprintf(stderr, "usage: khostctl -- PROGRAM ARGS...\n");
        return 64;
    }
    tool::KhostControl control;
    if (!control.valid()) {
        std::perror("khostctl: shared block or events");
        return 1;
    }
    std::vector<std::string> args(argv + 3, argv + argc);
    if (!control.Launch(argv[2], args, 2)) {
        std::perror("khostctl: fork");
        return 1;
    }

    std::string line;
    while (std::getline(std::cin, line)) {
        size_t blank = line.find(' ');
        std::string word = line.substr(0, blank);
        std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
        uint32_t result = 0;
        if (word == "write") {
            if (!control.WriteText(rest + "\n", &result)) TimedOut(control);
            PrintResult(result);
        } else if (word == "read") {
            size_t second = rest.find(' ');
            std::string text;
            if (!control.ReadLines(Number(rest), Number(second == std::string::npos ? "" : rest.substr(second + 1)),
                                   &result, &text))
                TimedOut(control);
            PrintResult(result);
            for (size_t at = 0; at < text.size(); at += LINE_WIDTH) std::printf("%s\n", text.substr(at, LINE_WIDTH).c_str());
        } else if (word == "lines") {
            uint32_t lines = 0;
            if (!control.GetLines(&result, &lines)) TimedOut(control);
            PrintResult(result);
            std::printf("%u\n", lines);
        } else if (word == "setlines") {
            if (!control.SetLines(Number(rest), &result)) TimedOut(control);
            PrintResult(result);
        } else if (word == "code") {
            if (!control.Request(static_cast<uint32_t>(Number(rest)), {})) TimedOut(control);
            PrintResult(control.Word(0));
        } else if (word == "sleep") {
            usleep(static_cast<useconds_t>(std::strtod(rest.c_str(), nullptr) * 1e6));
        } else if (!word.empty()) {
            std::fprintf(stderr, "khostctl: unknown request %s\n", word.c_str());
        }
        std::fflush(stdout);
    }
    return control.Wait();
}
