#include "client/client.h"

#include <initializer_list>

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
input_button_t button_mlook;
input_button_t button_speed;
input_button_t button_strafe;
int32_t noclip_angle_mode;
cvar_rec_t cl_upspeed = CVAR("cl_upspeed", "200", 1);
cvar_rec_t cl_forwardspeed = CVAR("cl_forwardspeed", "200", 1);
cvar_rec_t cl_sidespeed = CVAR("cl_sidespeed", "350", 1);
cvar_rec_t cl_movespeedkey = CVAR("cl_movespeedkey", "2.0");
cvar_rec_t cl_yawspeed = CVAR("cl_yawspeed", "140");
cvar_rec_t cl_pitchspeed = CVAR("cl_pitchspeed", "150");
cvar_rec_t lookspring = CVAR("lookspring", "0", 1);
cvar_rec_t lookstrafe = CVAR("lookstrafe", "0", 1);
cvar_rec_t sensitivity = CVAR("sensitivity", "3", 1);
cvar_rec_t freelook = CVAR("freelook", "1", 1);
cvar_rec_t m_pitch = CVAR("m_pitch", "0.022", 1);
cvar_rec_t m_yaw = CVAR("m_yaw", "0.022", 1);
cvar_rec_t m_forward = CVAR("m_forward", "1", 1);
cvar_rec_t m_side = CVAR("m_side", "0.8", 1);
cvar_rec_t cl_demorewind = CVAR("cl_demorewind", "0");
cvar_rec_t cl_demospeed = CVAR("cl_demospeed", "1");

// Registers the variables the input devices read, in the client's order.
void CL_Setup() {
    for (cvar_rec_t* v : {&cl_upspeed, &cl_forwardspeed, &cl_sidespeed, &cl_movespeedkey, &cl_yawspeed,
                          &cl_pitchspeed, &lookspring, &lookstrafe, &sensitivity, &freelook, &m_pitch, &m_yaw,
                          &m_forward, &m_side}) {
        Cvar_RegisterVariable(v, nullptr);
    }
}
void CL_ResetState() {}
void CL_DropConnection() {}
void CL_WriteToServer() {}
int CL_ReadFromServer() { return 0; }
void CL_FadeDynamicLights() {}
void CL_PlayNextDemo() {}
void CL_SendMove() {}
void CL_EndDemoPlayback() {}
