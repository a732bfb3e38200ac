// Sound effects, channels, the mixer and sound output.
#pragma once

void S_Setup();
// Plays a sound on the listener (menus, console, keys).
void S_LocalSound(const char* name);
void S_UpdateListener(const float origin[3], const float forward[3], const float right[3], const float up[3]);
// Safe before S_Setup.
void S_Close();
// Keeps the output from playing while the program starts.
void S_BlockSound();
// Lets the mixer catch up during long work (loads, drawing, blocking waits).
void S_MixExtra();
// Stops every channel; with clear_buffer the output ring is filled with silence too.
void S_SilenceAll(int clear_buffer);
// Fills the output ring with silence.
void S_ClearBuffer();
// Holds the output while the window is away, and lets it go again.
void SNDDMA_Block();
void SNDDMA_Unblock();
