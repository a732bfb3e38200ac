// Signing on and playing through a server in the test process: the three stages in order, the
// level information, the frame datagrams, keep-alives and drops.
#include <gtest/gtest.h>

#include "client/protocol.h"
#include "tests/server/server_fixture.h"

namespace {

class ServerSignon : public ServerTest {};

TEST_F(ServerSignon, AClientSignsOnInOrderThenGetsFrames) {
    StartGame(4);
    server_run_t map = Map("start");
    ASSERT_TRUE(server_level.running) << map.out;
    TestClient& client = NewClient();
    ASSERT_TRUE(Connect(client));
    ASSERT_TRUE(FramesUntilSignedOn()) << client.error;
    EXPECT_EQ(client.error, "");

    std::vector<int> stages;
    for (const auto& d : client.received)
        for (const auto& m : d.messages)
            if (m.code == svc_signonnum) stages.push_back(static_cast<int>(m.numbers[0]));
    EXPECT_EQ(stages, (std::vector<int>{1, 2, 3}));

    Frames(3);
    const TestClient::Datagram& last = client.received.back();
    ASSERT_FALSE(last.reliable);
    ASSERT_GE(last.messages.size(), 3u);
    EXPECT_EQ(last.messages[0].code, svc_time);
    EXPECT_EQ(last.messages[1].code, svc_clientdata);
    EXPECT_EQ(last.messages[2].code, EU_MARK);
    EXPECT_EQ(last.messages[2].numbers[0], 1); // its own entity
    EXPECT_STREQ(Slot(0).name_text, "tester");
}

} // namespace
