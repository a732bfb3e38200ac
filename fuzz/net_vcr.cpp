// A traffic recording played back: the command line, then every record, each answered by the
// call it asks for, fed with arbitrary files.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/msg.h"
#include "core/sys/sys.h"
#include "core/zone.h"
#include "net/net.h"
#include "net/vcr.h"
#include "server/server.h"
#include "tests/support/harness.h"

namespace {

// Plays one input as a recording, with the network calls driven by the records themselves. The
// input is written to a file in a private directory, then the replay looks at the next record and
// makes the matching call until the records or the call budget run out. A fatal error is turned
// into a thrown Stop, so it ends the replay and not the process. Transports, sockets, arguments
// and the current directory are shared between runs, so each run puts them back.
struct Stop {};
[[noreturn]] void ThrowStop(const char*) { throw Stop{}; }

net_transport_t live_transports[NET_TRANSPORT_SLOTS];
char program[] = "fuzz";
char playback[] = "-playback";
sizebuf message;
// The file is read from the current directory; the fuzzer's own paths are relative to the
// directory it started in.
std::string work_directory, home_directory;

void Init() {
    Harness_BootCore(program, 16 * 1024 * 1024, true);
    SZ_Create(&net_inbound, NET_MESSAGE_CAPACITY);
    SZ_Create(&message, 64);
    server_persistent.player_slots = server_persistent.player_slots_limit = 16;
    NET_AllocatePool(16);
    // Saved before the first replay, since replaying changes the transport table.
    std::memcpy(live_transports, net_transports, sizeof(live_transports));
    static char directory[] = "/tmp/fuzz-vcr-XXXXXX";
    if (!mkdtemp(directory)) std::abort();
    work_directory = directory;
    char here[4096];
    if (!getcwd(here, sizeof(here))) std::abort();
    home_directory = here;
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    VCR_SetFatalHook(ThrowStop);
}

// An identity with no match falls back to the head of the active list, so a record naming an
// unknown connection still reaches a call. With 7 and 3 active in that order, asking for 5 gives
// 7. An empty list gives null.
KSocket* FindConnection(int32_t identity) {
    for (KSocket* s = ksocket_active_list; s; s = s->next_socket) {
        if (s->vcr_identity == identity) return s;
    }
    return ksocket_active_list;
}

void Replay() {
    static char* args[] = {program, playback};
    host_params_t params{};
    params.arg_count = 2;
    params.arg_values = args;
    Host_VcrCommandLine(&params);
    net_transport_count = 1;
    net_transports[0].ready = 1;
    VCR_StartPlayback();
    vcr_record_t head;
    // The cap ends the loop even if a call leaves the head record in place.
    for (int calls = 0; calls < 4096 && VCR_HeadRecord(&head); calls++) {
        // The clock follows the recording, so each call runs at the time stored in its record.
        host_game_time = head.time;
        switch (head.op) {
        case VCR_REC_CONNECT:
            NET_AcceptNewConnection();
            break;
        case VCR_REC_RECEIVE:
            NET_GetMessage(FindConnection(head.identity));
            break;
        case VCR_REC_SEND:
            NET_SendMessage(FindConnection(head.identity), &message);
            break;
        // Any other op value, including ones with no meaning, lands here.
        default:
            NET_CanSendReliable(FindConnection(head.identity));
            break;
        }
    }
    NET_AcceptNewConnection(); // past the end
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (Init(), true);
    (void)ready;
    if (chdir(work_directory.c_str()) != 0) std::abort();
    // Opening for writing truncates the file, so a short input keeps no tail of a longer one
    // before it.
    FILE* file = std::fopen(VCR_FILE_NAME, "wb");
    if (!file) std::abort();
    if (size) std::fwrite(data, 1, size, file);
    std::fclose(file);

    try {
        Replay();
    } catch (const Stop&) {
    }
    // From here on the clean-up runs whether the replay returned or threw.
    VCR_Close();
    vcr_playing_back = 0;
    while (ksocket_active_list) NET_CloseKSocket(ksocket_active_list);
    // Undoes the ready flag and any other change the replay made to the table.
    std::memcpy(net_transports, live_transports, sizeof(live_transports));
    net_transport_count = NET_TRANSPORT_SLOTS;
    static char* original[] = {program};
    COM_SetupArgs(1, original);
    if (chdir(home_directory.c_str()) != 0) std::abort();
    return 0;
}
