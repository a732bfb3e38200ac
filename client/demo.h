// Demos: the message source that reads the network or a demo file, recording (from a map's start
// or mid-game, through the captured signon stages), playback with rewind, and timedemo.
#pragma once

#include <cstdint>
#include <cstdio>

// A demo block's message is at most this long.
constexpr int DEMO_MAX_MESSAGE = 8000;
// Longest name "playdemo" opens.
constexpr int DEMO_PLAY_NAME_MAX = 255;
// The demo greeting line that replaces the server's version line in a captured signon: as long
// as "Calyrix Server Version 3.92".
constexpr int DEMO_BANNER_LENGTH = 27;

// -1 error, 0 nothing now, 1 a reliable message or a demo block, 2 an unreliable message; the
// message is in net_inbound.
int CL_GetMessage();
// Appends the received message to the recording.
void CL_WriteDemoBlock();
// Direction 1: every "coop 0" inside the leading svc_stufftext strings becomes "cmd xs"; 0 the
// other way. Stops at the first other message or the end of the bytes.
void CL_SwapDemoStuffText(uint8_t* data, int length, int direction);
// Reads a demo's first line, up to its newline or the end of the stream's `limit` (an absolute
// offset); saturates at +-2^31-1.
int32_t CL_ReadDemoTrack(FILE* stream, int64_t limit);
// The stage message as it is kept for a mid-game recording: `data` holds `length` bytes of
// `capacity`; at stage 0 the server's version line becomes the demo line, or, from a server of
// another kind, the client's own two greeting lines are appended when both fit. Returns the new
// length.
int CL_PatchCapturedGreeting(uint8_t* data, int length, int capacity);
void CL_EndDemoPlayback();
void CL_ReportTimedemo();
// Rewind positions kept (for tests).
int CL_DemoRewindDepth();
void CL_Record_f();
void CL_Stop_f();
void CL_PlayDemo_f();
void CL_TimeDemo_f();
