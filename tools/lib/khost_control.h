// The controlling side of a dedicated server's console hooks: makes the shared block and the two
// events, starts the server with their handles, and sends it requests one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tool {

constexpr size_t KHOST_CONTROL_BLOCK_SIZE = 128 * 1024;
constexpr double KHOST_CONTROL_TIMEOUT = 5.0; // seconds a request may take

class KhostControl {
public:
    // The block (shared memory, 0600, unlinked at once) and the events; valid() says whether all
    // three exist.
    explicit KhostControl(size_t block_size = KHOST_CONTROL_BLOCK_SIZE);
    ~KhostControl();
    KhostControl(const KhostControl&) = delete;
    KhostControl& operator=(const KhostControl&) = delete;
    bool valid() const { return data_ != nullptr && parent_ >= 0 && child_ >= 0; }

    // Starts the program with "-HFILE n -HPARENT m -HCHILD k" before its arguments (a "+"
    // command among them would take the options as its own words), standard input /dev/null,
    // standard output and error to output_fd. It is sent SIGTERM should the controller end first.
    // False when it cannot be started.
    bool Launch(const std::string& program, const std::vector<std::string>& args, int output_fd);
    // Waits for the program; its exit status, or 128 + the signal that ended it.
    int Wait();
    void Kill();
    pid_t pid() const { return pid_; }

    // One request: the code and its data (the rest of the block is zeroed), then the wait for the
    // reply. False when none came in time.
    bool Request(uint32_t code, const std::vector<uint8_t>& data, double timeout = KHOST_CONTROL_TIMEOUT);
    // The block as the server left it.
    uint32_t Word(size_t offset) const;
    std::string TextAt(size_t offset) const; // up to a zero or the block's end
    const uint8_t* block() const { return data_; }
    size_t size() const { return size_; }

    // The requests in their usual forms.
    bool WriteText(const std::string& text, uint32_t* result);
    bool ReadLines(int32_t first, int32_t last, uint32_t* result, std::string* text);
    bool GetLines(uint32_t* result, uint32_t* lines);
    bool SetLines(int32_t lines, uint32_t* result);

private:
    int block_fd_ = -1;
    int parent_ = -1;
    int child_ = -1;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    pid_t pid_ = -1;
};

std::vector<uint8_t> KhostWords(const std::vector<int32_t>& words);

} // namespace tool
