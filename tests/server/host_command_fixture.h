// A server in the test process with every host command registered, clients that sign on, and
// the lines those commands are given: as a slot's client command or typed at the console.
#pragma once

#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/host_cmd.h"
#include "core/zone.h"
#include "server/server.h"
#include "tests/server/server_fixture.h"
#include "tests/server/vm_fixture.h"
#include "tests/support/engine.h"

class HostCommandTest : public ServerTest {
protected:
    void SetUp() override {
        TestEngine_Init();
        // The command records go below every level, before the fixture registers its own.
        if (!Cmd_IsCommand("status")) {
            Vm_ReleaseLevel();
            Host_RegisterCommands();
            Vm_ReleaseAll(Hunk_GetLowUsed());
        }
        ServerTest::SetUp();
    }

    TestClient& SignedOn(const std::string& name) {
        TestClient& client = NewClient(name);
        EXPECT_TRUE(Connect(client));
        EXPECT_TRUE(FramesUntilSignedOn()) << client.error;
        return client;
    }
    // The line as slot n's command; what the server printed.
    std::string AsSlot(int n, const std::string& line) {
        current_client = &Slot(n);
        current_player = Slot(n).player_edict;
        return Server_InFrame([&] { Cmd_RunString(line.c_str(), CMD_SOURCE_CLIENT); }).out;
    }
    // Typed at the console of a program whose client is in the given state.
    std::string Typed(const std::string& line, int state = CONN_DEDICATED) {
        return Server_InFrame([&] {
                   cl_conn.state = state;
                   Cmd_RunString(line.c_str(), CMD_SOURCE_LOCAL);
               })
            .out;
    }
    // The prints waiting in slot n's reliable stream, taken out of it.
    std::vector<std::string> TakePrints(int n) {
        std::vector<ServerMessage> messages;
        std::string error;
        sizebuf& out = Slot(n).reliable_out;
        EXPECT_TRUE(DecodeServerMessages(out.data, static_cast<size_t>(out.length), &messages, &error)) << error;
        SZ_Reset(&out);
        std::vector<std::string> prints;
        for (const ServerMessage& m : messages)
            if (m.code == svc_print) prints.push_back(m.texts[0]);
        return prints;
    }
};
