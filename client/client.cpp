#include "client/client.h"

client_conn_t cl_conn = {.demo_index = -1};
client_level_t cl;
char last_server_address[LAST_SERVER_ADDRESS_SIZE];
double view_smooth_until;
cvar_rec_t cl_demorewind = CVAR("cl_demorewind", "0");
cvar_rec_t cl_demospeed = CVAR("cl_demospeed", "1");

void CL_Setup() {}
void CL_ResetState() {}
void CL_DropConnection() {}
void CL_WriteToServer() {}
int CL_ReadFromServer() { return 0; }
void CL_FadeDynamicLights() {}
void CL_PlayNextDemo() {}
void CL_SendMove() {}
void CL_EndDemoPlayback() {}
