// Sound effects, channels, the mixer and sound output.
#pragma once

struct sfx_t;

void S_Setup();
// Plays a sound on the listener (menus, console, keys).
void S_LocalSound(const char* name);
void S_UpdateListener(const float origin[3], const float forward[3], const float right[3], const float up[3]);
// Safe before S_Setup.
void S_Close();
// Keeps the output from playing while the program starts.
void S_BlockSound();
// None while sound is not started.
sfx_t* S_RegisterSfx(const char* name);
// Keeps the named sound's data through the cache's next eviction.
void S_TouchSfx(const char* name);
// Volume 0..1.
void S_PlaySound(int entity, int entity_channel, sfx_t* sfx, const float origin[3], float volume_scale,
                 float attenuation);
void S_StopEntitySound(int entity, int entity_channel);
// Volume 0..255; the attenuation as the wire carries it (x 64).
void S_AddStaticSound(sfx_t* sfx, const float origin[3], float volume_level, float attenuation);
void S_SilenceAll(bool clear_buffer);
