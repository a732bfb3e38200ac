// Demos: the message source that reads the network or a demo file, and the demo commands.
#pragma once

// -1 error, 0 nothing now, 1 a reliable message or a demo block, 2 an unreliable message; the
// message is in net_inbound.
int CL_GetMessage();
// Appends the received message to the recording.
void CL_WriteDemoBlock();
void CL_EndDemoPlayback();
void CL_Record_f();
void CL_Stop_f();
void CL_PlayDemo_f();
void CL_TimeDemo_f();
