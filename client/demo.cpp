/*
 * Fetches the client's next message from the network into net_inbound, holding it back during the
 * local pause or playback, and closes down demo playback.
 */
#include "client/demo.h"

#include <cstdio>

#include "client/client.h"
#include "client/protocol.h"
#include "core/cmd.h"
#include "core/console.h"
#include "net/net.h"

namespace {

void NotAvailable() { Console_Print("%s is not available yet\n", Cmd_ArgValue(0)); }

// The length test matters: a nop that comes with other data must still reach the caller.
bool IsLoneNop() { return net_inbound.length == 1 && net_inbound.data[0] == svc_nop; }

} // namespace

int CL_GetMessage() {
    // The local pause takes no server message.
    if (cl.paused & 2) return 0;
    // Demo files are not read yet: playback yields nothing.
    if (cl_conn.playing_back) return 0;

    for (;;) {
        int result = NET_GetMessage(cl_conn.connection);
        if (result != 1 && result != 2) return result;
        if (IsLoneNop()) {
            Console_Print("<-- server to client keepalive\n");
            // A keepalive carries nothing for the caller, so the loop asks for the next message at
            // once.
            continue;
        }
        if (cl_conn.recording) CL_WriteDemoBlock();
        return result;
    }
}

void CL_WriteDemoBlock() {}

void CL_EndDemoPlayback() {
    // Without this return, a call outside playback would mark a live connection as disconnected.
    if (!cl_conn.playing_back) return;
    if (cl_conn.demo_stream) std::fclose(cl_conn.demo_stream);
    cl_conn.demo_stream = nullptr;
    cl_conn.playing_back = 0;
    cl_conn.state = CONN_DISCONNECTED;
}

void CL_Record_f() { NotAvailable(); }
void CL_Stop_f() { NotAvailable(); }
void CL_PlayDemo_f() { NotAvailable(); }
void CL_TimeDemo_f() { NotAvailable(); }
