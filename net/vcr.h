// Recording and replaying network traffic ("morvek.vcr").
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/sys/sys.h"

struct KSocket;

constexpr uint32_t VCR_MAGIC = 0x56435231; // "1RCV" in file order
constexpr int VCR_HEAD_SIZE = 16;
constexpr int VCR_MAX_ARGS = 49; // the program path makes 50
constexpr char VCR_FILE_NAME[] = "morvek.vcr";

enum : int32_t { VCR_REC_CONNECT = 1, VCR_REC_RECEIVE = 2, VCR_REC_SEND = 3, VCR_REC_CAN_SEND = 4 };

// The head of every record.
struct vcr_record_t {
    double time;
    int32_t op;
    int32_t identity;
};

// Open for the whole run while recording or playing back; null otherwise.
extern FILE* vcr_handle;
extern int vcr_playing_back;

// With "-playback" replaces the argument vector by the recorded one; with "-record" stores it.
void Host_VcrCommandLine(host_params_t* params);

// The record writers of the net main layer.
void VCR_WriteConnect(const KSocket* socket);
void VCR_WriteReceive(const KSocket* socket, int result, const uint8_t* message, int length);
void VCR_WriteSend(const KSocket* socket, int result);
void VCR_WriteCanSend(const KSocket* socket, int result);
void VCR_Close();
// Neither recording nor playing back: the file closed (VCR_Close), the playback's read-ahead
// forgotten. The fatal hook stays.
void VCR_ResetState();

// The replay driver, installed as network driver 0 under "-playback".
int VCR_StartPlayback();
void VCR_ReadNext();

// The playback clock: the time of the record head in memory, and the first later time in the
// file (false when no later record exists).
bool VCR_HeadTime(double* time);
// The record head in memory; false once the records are used up.
bool VCR_HeadRecord(vcr_record_t* out);
bool VCR_NextLaterTime(double* time);

// Fatal errors of playback go through here; tests install a hook that does not return either
// (it throws), so they can cut a file at every offset in one process.
void VCR_SetFatalHook(void (*hook)(const char* text));
