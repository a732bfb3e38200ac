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
