// The console hooks in process: each request on a block, the typed keys, and the request thread
// over real shared memory and events, its refusals and its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "core/sys/khost.h"
#include "platform/console.h"
#include "platform/khost_ipc.h"
#include "tests/support/engine.h"

namespace {

// Exercises the console request service at two levels. The first tests hand a block of bytes
// straight to KHOST_ServeRequest, which reads a request code and its arguments as 32-bit words and
// writes the result over the code. Typed text goes into the key queue, and screen lines come back
// as text behind the result word. The later tests send requests through the service thread: the
// block is shared memory, one event announces a request and the other its answer. Screen and key
// queue outlive a single test, so the fixtures reset them before and after.
std::vector<uint8_t> Block(uint32_t code, const std::vector<int32_t>& words = {}, size_t size = 4096) {
    // Bytes that stay 0xEE show that a request did not write them.
    std::vector<uint8_t> block(size, 0xEE);
    std::vector<uint32_t> all = {code};
    for (int32_t w : words) all.push_back(static_cast<uint32_t>(w));
    for (size_t i = 0; i < all.size(); i++) {
        for (int b = 0; b < 4; b++) block[i * 4 + static_cast<size_t>(b)] = static_cast<uint8_t>(all[i] >> (8 * b));
    }
    return block;
}

uint32_t WordAt(const std::vector<uint8_t>& block, size_t offset) {
    uint32_t value = 0;
    for (int b = 0; b < 4; b++) value |= static_cast<uint32_t>(block[offset + static_cast<size_t>(b)]) << (8 * b);
    return value;
}

// The text follows the code at offset 4, and size must be at least the text's length plus 5, for
// the code and the closing zero.
std::vector<uint8_t> TextBlock(const std::string& text, size_t size = 256) {
    std::vector<uint8_t> block = Block(KHOST_WRITE_TEXT, {}, size);
    std::memcpy(block.data() + 4, text.data(), text.size());
    block[4 + text.size()] = 0;
    return block;
}

std::vector<console_key_t> TakeKeys() {
    std::vector<console_key_t> keys;
    console_key_t key;
    while (TextConsole_NextKey(&key)) keys.push_back(key);
    return keys;
}

// Each test starts with an 80 x 25 screen holding "line 0" .. "line 29" (the first five scrolled
// away) and an empty key queue.
class KhostRequests : public testing::Test {
protected:
    void SetUp() override {
        TestEngine_Init();
        TextConsole_ScreenDrop();
        ASSERT_TRUE(KHOST_ResizeConsole(KHOST_COLUMNS, KHOST_START_LINES));
        for (int i = 0; i < 30; i++) {
            std::string line = "line " + std::to_string(i) + "\n";
            TextConsole_ScreenFeed(line.data(), static_cast<int>(line.size()));
        }
        TextConsole_ClearKeys();
    }
    void TearDown() override {
        TextConsole_ScreenDrop();
        TextConsole_ClearKeys();
    }

    // Serves the block and returns the result word.
    uint32_t Serve(std::vector<uint8_t>& block) {
        KHOST_ServeRequest(block.data(), block.size());
        return WordAt(block, 0);
    }
};

TEST_F(KhostRequests, TypedTextBecomesKeyPairsAndEnterInTheBlock) {
    std::vector<uint8_t> block = TextBlock("aA0!\n");
    EXPECT_EQ(Serve(block), 1u);
    // The code takes bytes 0 to 3 and "aA0!" bytes 4 to 7, so this is the line feed.
    EXPECT_EQ(block[8], '\r') << "the line feed is replaced in the block too";
    std::vector<console_key_t> keys = TakeKeys();
    ASSERT_EQ(keys.size(), 10u);
    struct Expected {
        uint8_t character, virtual_key, scan_code;
        uint32_t state;
    } expected[] = {{'a', 'A', 30, 0}, {'A', 'A', 30, CONSOLE_CAPSLOCK_ON}, {'0', '0', 2, 0}, {'!', '!', 33, 0},
                    {'\r', '\r', 28, 0}};
    for (size_t i = 0; i < 5; i++) {
        for (size_t half = 0; half < 2; half++) {
            const console_key_t& key = keys[i * 2 + half];
            EXPECT_EQ(key.key_down, half == 0 ? 1 : 0) << i;
            EXPECT_EQ(key.character, expected[i].character) << i;
            EXPECT_EQ(key.virtual_key, expected[i].virtual_key) << i;
            EXPECT_EQ(key.scan_code, expected[i].scan_code) << i;
            EXPECT_EQ(key.control_state, expected[i].state) << i;
        }
    }
}

TEST_F(KhostRequests, TypingStopsAtTheTerminatorOrTheBlockEnd) {
    std::vector<uint8_t> block = TextBlock("ab");
    // Typing ends at the zero in byte 6, so this c adds nothing: two characters make four events,
    // a key-down and a key-up each.
    block[8] = 'c'; // after the terminator
    Serve(block);
    EXPECT_EQ(TakeKeys().size(), 4u);

    // Ten bytes leave six for text and none for a zero; the block's size must end the typing,
    // after 12 events.
    std::vector<uint8_t> unterminated = Block(KHOST_WRITE_TEXT, {}, 10);
    std::memset(unterminated.data() + 4, 'x', 6);
    EXPECT_EQ(Serve(unterminated), 1u);
    EXPECT_EQ(TakeKeys().size(), 12u);
}

TEST_F(KhostRequests, AFullKeyQueueStillShowsEveryLineEndInTheBlock) {
    // More key pairs than the queue holds, with no thread to wait for room: typing stops at the
    // full queue, yet the controller sees each of its line ends replaced.
    std::string text;
    // The queue is full after CONSOLE_KEY_QUEUE_SIZE / 2 characters. The 100 beyond that hold two
    // line feeds, which must be replaced although they are not typed.
    for (int i = 0; i < CONSOLE_KEY_QUEUE_SIZE / 2 + 100; i++) text += i % 50 == 49 ? '\n' : 'x';
    std::vector<uint8_t> block = TextBlock(text, text.size() + 8);
    EXPECT_EQ(Serve(block), 1u);
    EXPECT_EQ(std::count(block.begin() + 4, block.begin() + 4 + static_cast<ptrdiff_t>(text.size()), '\n'), 0);
    EXPECT_EQ(TakeKeys().size(), static_cast<size_t>(CONSOLE_KEY_QUEUE_SIZE));
}

TEST(KhostScanCodes, FollowTheKeyboardRows) {
    // The values fit letters counted on from 30 in alphabetical order, so z is 30 + 25 = 55, and
    // digits from 2 for 0 to 11 for 9. The blank, the exclamation mark and 0xE9 come back as their
    // own codes.
    struct Row {
        uint8_t character, code;
    } rows[] = {{'\r', 28}, {'a', 30}, {'A', 30}, {'z', 55}, {'0', 2}, {'9', 11}, {'!', 33}, {' ', 32}, {0xE9, 0xE9}};
    for (const auto& row : rows) EXPECT_EQ(KHOST_KeyScanCode(row.character), row.code) << int(row.character);
}

TEST_F(KhostRequests, ReadingGivesWholeLinesAndATerminator) {
    // Both line numbers are inclusive: 0 to 24 is 25 rows of 80 characters, 2000 in all, padded
    // with blanks and without line ends.
    std::vector<uint8_t> block = Block(KHOST_READ_TEXT, {0, 24});
    EXPECT_EQ(Serve(block), 1u);
    std::string text(reinterpret_cast<const char*>(block.data() + 4));
    ASSERT_EQ(text.size(), 2000u);
    EXPECT_EQ(text.substr(0, 80), "line 6" + std::string(74, ' '));
    EXPECT_EQ(text.substr(23 * 80, 80), "line 29" + std::string(73, ' '));
    EXPECT_EQ(text.substr(24 * 80), std::string(80, ' ')) << "the cursor's empty line";

    // Past the end: the lines that exist.
    block = Block(KHOST_READ_TEXT, {20, 1000000});
    EXPECT_EQ(Serve(block), 1u);
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(block.data() + 4)), 5u * 80);

    // A small block: cut so that the terminator is its last byte.
    block = Block(KHOST_READ_TEXT, {0, 24}, 100);
    // Of 100 bytes the result takes 4 and the terminator 1, which leaves 95 characters: one row of
    // 80 and 15 of the next.
    EXPECT_EQ(Serve(block), 1u);
    EXPECT_EQ(block[99], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 4)), "line 6" + std::string(74, ' ') + "line 7" +
                                                                                   std::string(9, ' '));
}

TEST_F(KhostRequests, ReadingOutsideTheScreenFails) {
    struct Row {
        int32_t first, last;
        size_t size;
    } rows[] = {{-1, 3, 4096}, {25, 30, 4096}, {5, 4, 4096}, {INT32_MIN, INT32_MAX, 4096}, {0, 1, 11}};
    for (const auto& row : rows) {
        // The three words need 12 bytes, so the 11-byte case is built at 12 and then cut. Its last
        // byte belongs to the second argument, 1, and is therefore 0 where the others end in
        // filler.
        std::vector<uint8_t> block = Block(KHOST_READ_TEXT, {row.first, row.last}, std::max<size_t>(row.size, 12));
        block.resize(row.size);
        EXPECT_EQ(Serve(block), 0u) << row.first << " " << row.last;
        EXPECT_EQ(block[row.size - 1], row.size > 11 ? 0xEE : static_cast<uint8_t>(0)) << "no text written";
    }
}

TEST_F(KhostRequests, LineCountsAndResizing) {
    std::vector<uint8_t> block = Block(KHOST_GET_LINES);
    EXPECT_EQ(Serve(block), 1u);
    EXPECT_EQ(WordAt(block, 4), 25u);

    // The rows build on one another: 0 and -5 fail and keep the 40 lines set before them, while
    // 5000 succeeds with 1000.
    struct Row {
        int32_t asked;
        uint32_t result;
        int lines;
    } rows[] = {{40, 1, 40}, {0, 0, 40}, {-5, 0, 40}, {5000, 1, 1000}, {1, 1, 1}, {25, 1, 25}};
    for (const auto& row : rows) {
        block = Block(KHOST_SET_LINES, {row.asked});
        EXPECT_EQ(Serve(block), row.result) << row.asked;
        EXPECT_EQ(TextConsole_ScreenLines(), row.lines) << row.asked;
        EXPECT_EQ(TextConsole_ScreenColumns(), KHOST_COLUMNS);
    }
    // Shrunk to one line and grown again, only the newest line was kept: the cursor's.
    block = Block(KHOST_READ_TEXT, {0, 0});
    Serve(block);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 4)), std::string(80, ' '));
}

TEST_F(KhostRequests, UnknownCodesLeaveTheBlock) {
    for (uint32_t code : {0u, 1u, 6u, 9u, 0xFFFFFFFFu}) {
        std::vector<uint8_t> block = Block(code, {1, 2});
        std::vector<uint8_t> before = block;
        KHOST_ServeRequest(block.data(), block.size());
        // The comparison includes the first word: an unknown code gets no result at all, not even
        // a 0.
        EXPECT_EQ(block, before) << code;
    }
    EXPECT_TRUE(TakeKeys().empty());
}

// The thread over real descriptors.
class KhostThread : public KhostRequests {
protected:
    int block_ = -1, parent_ = -1, child_ = -1;
    uint8_t* data_ = nullptr;
    size_t size_ = 4096;

    void SetUp() override {
        KhostRequests::SetUp();
        // Drops the screen made by the base SetUp, so that the thread's start has to make its own
        // and a refused start can be seen to leave none.
        TextConsole_ScreenDrop();
        block_ = memfd_create("khost-test", 0);
        ASSERT_GE(block_, 0);
        ASSERT_EQ(ftruncate(block_, static_cast<off_t>(size_)), 0);
        data_ = static_cast<uint8_t*>(mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, block_, 0));
        parent_ = KhostIpc_CreateEvent();
        child_ = KhostIpc_CreateEvent();
    }
    void TearDown() override {
        // The thread uses the block and the events, so it has to end before they are released.
        KHOST_Stop();
        munmap(data_, size_);
        for (int fd : {block_, parent_, child_}) close(fd);
        KhostRequests::TearDown();
    }

    std::string Start(intptr_t file, intptr_t parent, intptr_t child) {
        TestEngine_BeginCapture();
        KHOST_Start(file, parent, child);
        return TestEngine_EndCapture();
    }

    // Puts a request in the block, signals and waits for the answer (false: none in 5 s).
    bool Ask(const std::vector<uint8_t>& request) {
        // The request must be complete before the signal, because the thread may read it at once.
        std::memcpy(data_, request.data(), std::min(request.size(), size_));
        KhostIpc_SetEvent(parent_);
        if (!KhostIpc_WaitSet(child_, 5000)) return false;
        // Reading the count resets the event; otherwise the next call would take this answer for
        // its own.
        uint64_t count;
        return read(child_, &count, sizeof(count)) == sizeof(count);
    }
};

TEST_F(KhostThread, ServesRequestsUntilStopped) {
    EXPECT_EQ(Start(block_, parent_, child_), "");
    ASSERT_TRUE(KHOST_Running());
    EXPECT_EQ(TextConsole_ScreenLines(), 25) << "started at 80 x 25";
    TextConsole_ScreenFeed("hello\n", 6);
    ASSERT_TRUE(Ask(Block(KHOST_READ_TEXT, {0, 0})));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data_ + 4)), "hello" + std::string(75, ' '));
    ASSERT_TRUE(Ask(TextBlock("x\n")));
    EXPECT_EQ(TakeKeys().size(), 4u);

    // Stopped while it waits: it ends without touching the block.
    std::memset(data_, 0x5A, size_);
    KHOST_Stop();
    EXPECT_FALSE(KHOST_Running());
    for (size_t i = 0; i < size_; i++) ASSERT_EQ(data_[i], 0x5A) << i;
    KHOST_Stop(); // twice is harmless
}

TEST_F(KhostThread, StartsOnlyWithThreeGoodHandles) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    // A handle of 0 counts as not given and is refused without a word; a wrong one prints its
    // option and value, and two wrong ones print two lines. 1 << 40 must be judged before it is
    // cut to 32 bits, since its low 32 bits are 0 and would pass for a handle that was not given.
    struct Row {
        intptr_t file, parent, child;
        std::string printed;
    } rows[] = {
        {block_, 0, 0, ""},
        {0, parent_, child_, ""},
        {99, parent_, child_, "KHOST: bad handle -HFILE 99\n"},
        {-3, parent_, child_, "KHOST: bad handle -HFILE -3\n"},
        {intptr_t{1} << 40, parent_, child_, "KHOST: bad handle -HFILE 1099511627776\n"},
        {parent_, parent_, child_, "KHOST: bad handle -HFILE " + std::to_string(parent_) + "\n"},
        {block_, pipe_fds[0], block_,
         "KHOST: bad handle -HPARENT " + std::to_string(pipe_fds[0]) + "\nKHOST: bad handle -HCHILD " +
             std::to_string(block_) + "\n"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Start(row.file, row.parent, row.child), row.printed);
        EXPECT_FALSE(KHOST_Running()) << row.printed;
        EXPECT_EQ(TextConsole_ScreenLines(), 0) << "no screen kept either";
    }
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

TEST_F(KhostThread, ATooSmallBlockEndsTheThreadWithAPrintOnTheMainThread) {
    ASSERT_EQ(ftruncate(block_, 7), 0);
    Start(block_, parent_, child_);
    KhostIpc_SetEvent(parent_);
    EXPECT_FALSE(KhostIpc_WaitSet(child_, 200)) << "no answer";
    KHOST_Stop(); // joins the ended thread
    TestEngine_BeginCapture();
    KHOST_FlushPrints();
    EXPECT_EQ(TestEngine_EndCapture(), "Invalid hfileBuffer\n");
    // The thread leaves its message for KHOST_FlushPrints; the second call shows that it is
    // printed once.
    TestEngine_BeginCapture();
    KHOST_FlushPrints();
    EXPECT_EQ(TestEngine_EndCapture(), "");
}

TEST_F(KhostThread, TypingWaitsForRoomInTheKeyQueue) {
    Start(block_, parent_, child_);
    std::string text(3000, 'k'); // 6000 key events, more than the queue holds
    std::vector<uint8_t> request = TextBlock(text, size_);
    std::memcpy(data_, request.data(), size_);
    // Ask would not do here: it waits without taking keys, while the thread waits for room in the
    // queue.
    KhostIpc_SetEvent(parent_);
    size_t taken = 0;
    for (int rounds = 0; rounds < 5000 && !KhostIpc_WaitSet(child_, 1); rounds++) taken += TakeKeys().size();
    // Takes the keys that arrived between the last look at the queue and the answer.
    taken += TakeKeys().size();
    EXPECT_EQ(taken, 6000u) << "every key arrived";
}

} // namespace
