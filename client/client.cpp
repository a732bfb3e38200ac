#include "client/client.h"

client_conn_t cl_conn = {.demo_index = -1};
client_level_t cl;
scene_entity_t cl_entity_slots[MAX_ENTITY_SLOTS];
scene_entity_t cl_static_slots[STATIC_ENTITY_SLOTS];
dyn_light_t cl_dyn_lights[DYN_LIGHT_SLOTS];
entity_frag_t cl_efrag_pool[EFRAG_POOL_SIZE];
style_ramp_t cl_style_ramps[MAX_LIGHT_STYLES];
render_list_t cl_render_list;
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
