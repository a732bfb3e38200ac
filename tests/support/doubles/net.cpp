// Networking, as the core calls it.
#include "net/datagram.h"
#include "net/ipx.h"
#include "net/net.h"
#include "net/udp.h"
#include "net/vcr.h"
#include "tests/support/doubles/doubles.h"

sizebuf net_inbound;
// Neither port is put back by the reset below.
int net_host_port = 26000;
int net_listen_port = 26000;
int active_connections;
int proxy_connected;
DOUBLE(NET_Init)
DOUBLE(NET_Teardown)
DOUBLE(NET_RunPollTasks)
void NET_AnswerQueries() {}
// Both clocks stand still at 0, so code that waits for time to pass here would wait for ever.
double NET_ReadClock() { return 0; }
double NET_SetTime() { return 0; }
bool Datagram_ParseThreeNumbers(const char*, int*) { return false; }
bool Datagram_IsProxyConnection(const KSocket*) { return false; }
cvar_rec_t net_hostname = CVAR("hostname", "UNNAMED");
int tcpip_ready;
int ipx_ready;
char tcpip_address_text[NET_ADDRESS_TEXT_MAX];
char ipx_address_text[NET_ADDRESS_TEXT_MAX];
int NET_GetMessage(KSocket*) {
    Double_Trace("NET_GetMessage");
    // Nothing is placed in net_inbound; its contents are whatever the test put there.
    return 0;
}
int NET_SendMessage(KSocket*, sizebuf*) {
    Double_Trace("NET_SendMessage");
    // The buffer is neither read nor cleared.
    return 1;
}
bool NET_CanSendReliable(KSocket*) {
    Double_Trace("NET_CanSendReliable");
    return true;
}
int NET_SendToAll(sizebuf*, int) {
    Double_Trace("NET_SendToAll");
    return 0;
}
void NET_CloseKSocket(KSocket*) { Double_Trace("NET_CloseKSocket"); }
void Host_VcrCommandLine(host_params_t*) { Double_Trace("Host_VcrCommandLine"); }
// The caller's time is not written when this answers false.
bool VCR_HeadTime(double*) { return false; }
bool VCR_NextLaterTime(double*) { return false; }

namespace {
// Only the two counters go back to 0; the ready flags and address texts keep their values.
const double_state_reset_t reset_net([] {
    active_connections = 0;
    proxy_connected = 0;
});
} // namespace
