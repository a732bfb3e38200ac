// The networking connects the core's console output to a remote console reply being built.
#include <gtest/gtest.h>

#include <string>

#include "core/cvar.h"
#include "core/msg.h"
#include "core/sys/sys.h"
#include "net/datagram.h"
#include "tests/net/net_fixture.h"

namespace {
// Console text and the notice of a variable set both land in rcon_reply while rcon_capture_active
// is 1, and text printed once it is 0 again stays out. The array behind the buffer starts zeroed,
// so what was collected reads as a terminated string.
TEST(RemoteReply, ConsoleOutputAndVariableSetsCollectWhileACommandIsAnswered) {
    NetTest_Init();
    ASSERT_NE(sys_remote_reply, nullptr);
    uint8_t data[256] = {};
    sizebuf saved = rcon_reply;
    rcon_reply = sizebuf{0, 0, data, static_cast<int32_t>(sizeof(data)), 1};
    static cvar_rec_t probe = CVAR("remote_reply_probe", "0");
    Cvar_RegisterVariable(&probe, nullptr);

    rcon_capture_active = 1;
    Sys_ConsolePrint("status\n");
    Cvar_Set("remote_reply_probe", "2");
    rcon_capture_active = 0;
    Sys_ConsolePrint("after\n");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data)), "status\n\"remote_reply_probe\" set to \"2\"\n");
    rcon_reply = saved;
}
} // namespace
