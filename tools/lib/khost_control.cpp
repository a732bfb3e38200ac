/*
 * Creates a shared memory block and two event counters, forks a program that inherits all three,
 * and exchanges requests with it through the block. A request overwrites the block, signals one
 * event and polls the other; the reply is then read from the same bytes, so results must be taken
 * before the next request. The destructor kills and reaps a running child before it releases the
 * block and the descriptors.
 */
#include "tools/lib/khost_control.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace tool {

namespace {
// Monotonic seconds, so that setting the wall clock neither shortens nor stretches a deadline.
double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void PutWord(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; i++) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
} // namespace

std::vector<uint8_t> KhostWords(const std::vector<int32_t>& words) {
    std::vector<uint8_t> bytes(words.size() * 4);
    for (size_t i = 0; i < words.size(); i++) PutWord(bytes.data() + 4 * i, static_cast<uint32_t>(words[i]));
    return bytes;
}

KhostControl::KhostControl(size_t block_size) {
    // A name only for the moment between creating and unlinking; the child inherits the descriptor.
    char name[64];
    // O_EXCL refuses a name that already exists, and each attempt forms a new one.
    for (int attempt = 0; attempt < 16 && block_fd_ < 0; attempt++) {
        std::snprintf(name, sizeof(name), "/khostctl-%d-%ld-%d", static_cast<int>(getpid()),
                      static_cast<long>(Now() * 1e6), attempt);
        block_fd_ = shm_open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
    }
    if (block_fd_ < 0) return;
    shm_unlink(name);
    // shm_open closes on exec; the server must inherit the block.
    fcntl(block_fd_, F_SETFD, 0);
    // An early return leaves data_ null, so valid() is false; the destructor still closes what was
    // opened.
    if (ftruncate(block_fd_, static_cast<off_t>(block_size)) != 0) return;
    void* data = mmap(nullptr, block_size, PROT_READ | PROT_WRITE, MAP_SHARED, block_fd_, 0);
    if (data == MAP_FAILED) return;
    data_ = static_cast<uint8_t*>(data);
    size_ = block_size;
    // Flags of 0 keep the events open across exec, which the child depends on.
    parent_ = eventfd(0, 0);
    child_ = eventfd(0, 0);
}

KhostControl::~KhostControl() {
    if (pid_ > 0) {
        Kill();
        Wait();
    }
    if (data_) munmap(data_, size_);
    for (int fd : {block_fd_, parent_, child_}) {
        if (fd >= 0) close(fd);
    }
}

bool KhostControl::Launch(const std::string& program, const std::vector<std::string>& args, int output_fd) {
    if (!valid()) return false;
    std::vector<std::string> words = {program,
                                      "-HFILE",   std::to_string(block_fd_),
                                      "-HPARENT", std::to_string(parent_),
                                      "-HCHILD",  std::to_string(child_)};
    words.insert(words.end(), args.begin(), args.end());
    // argv points into the strings of words, so words must not change between here and execv.
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // Taken before the fork, so that the child can tell whether its parent is still this process.
    pid_t controller = getpid();
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        // A server whose manager is gone has no one to type into it: it is told to shut down.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != controller) _exit(1); // ended before the request took effect
        int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd >= 0) dup2(null_fd, 0);
        dup2(output_fd, 1);
        dup2(output_fd, 2);
        execv(program.c_str(), argv.data());
        std::fprintf(stderr, "khostctl: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
        // _exit skips the exit handlers and buffers copied from the controller. Launch has already
        // returned true, so a failed exec shows only as status 127 from Wait.
        _exit(127);
    }
    return true;
}

// Clearing pid_ makes a second Wait return -1 and keeps Kill from signalling a process number that
// was given out again. A child ended by SIGKILL, signal 9, gives 137.
int KhostControl::Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    pid_ = -1;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

void KhostControl::Kill() {
    if (pid_ > 0) kill(pid_, SIGKILL);
}

bool KhostControl::Request(uint32_t code, const std::vector<uint8_t>& data, double timeout) {
    if (!valid()) return false;
    std::memset(data_, 0, size_);
    PutWord(data_, code);
    // The code takes the first four bytes; data beyond size_ - 4 is cut without an error.
    if (!data.empty()) std::memcpy(data_ + 4, data.data(), std::min(data.size(), size_ - 4));
    uint64_t one = 1;
    if (write(parent_, &one, sizeof(one)) != static_cast<ssize_t>(sizeof(one))) return false;
    double deadline = Now() + timeout;
    for (;;) {
        double left = deadline - Now();
        if (left <= 0) return false;
        pollfd p{child_, POLLIN, 0};
        // The extra millisecond rounds up: with 0.4 ms left, a timeout of 0 would spin instead of
        // sleeping.
        int ready = poll(&p, 1, static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno == EINTR) continue;
        // Timeouts and errors go back to the deadline test, which ends the loop.
        if (ready <= 0) continue;
        uint64_t count;
        // Reading resets the counter to 0, so the next poll waits for a new signal.
        if (read(child_, &count, sizeof(count)) == static_cast<ssize_t>(sizeof(count))) return true;
    }
}

uint32_t KhostControl::Word(size_t offset) const {
    uint32_t value = 0;
    if (!data_ || offset + 4 > size_) return 0;
    for (int i = 0; i < 4; i++) value |= static_cast<uint32_t>(data_[offset + static_cast<size_t>(i)]) << (8 * i);
    return value;
}

std::string KhostControl::TextAt(size_t offset) const {
    if (!data_ || offset >= size_) return {};
    const char* start = reinterpret_cast<const char*>(data_ + offset);
    return std::string(start, strnlen(start, size_ - offset));
}

bool KhostControl::WriteText(const std::string& text, uint32_t* result) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    // The 5 bytes are the code and one zero, which Request's clearing supplies; a block of 131072
    // bytes takes 131067 bytes of text.
    if (bytes.size() > size_ - 5) bytes.resize(size_ - 5); // the terminator stays in the block
    if (!Request(2, bytes)) return false;
    *result = Word(0);
    return true;
}

// When the request fails, result and text keep their old values.
bool KhostControl::ReadLines(int32_t first, int32_t last, uint32_t* result, std::string* text) {
    if (!Request(3, KhostWords({first, last}))) return false;
    *result = Word(0);
    *text = *result ? TextAt(4) : std::string();
    return true;
}

bool KhostControl::GetLines(uint32_t* result, uint32_t* lines) {
    if (!Request(4, {})) return false;
    *result = Word(0);
    *lines = Word(4);
    return true;
}

bool KhostControl::SetLines(int32_t lines, uint32_t* result) {
    if (!Request(5, KhostWords({lines}))) return false;
    *result = Word(0);
    return true;
}

} // namespace tool
