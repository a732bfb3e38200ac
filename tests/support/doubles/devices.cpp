// Sound, CD audio, input devices and capture.
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "devices/capture.h"
#include "devices/cdaudio.h"
#include "devices/input.h"
#include "devices/sfx.h"
#include "devices/sound.h"
#include "devices/sound_output.h"
#include "devices/joystick.h"
#include "tests/support/doubles/doubles.h"

DOUBLE(S_Setup)
cvar_rec_t volume = CVAR("volume", "0.7", 1);
// The name follows the call after one space, so a test can match the whole entry or just its
// start.
void S_LocalSound(const char* name) { Double_Trace(std::string("S_LocalSound ") + name); }
DOUBLE(S_Close)
DOUBLE(SNDDMA_Block)
void S_UpdateListener(const float*, const float*, const float*, const float*) { Double_Trace("S_UpdateListener"); }
sfx_t* S_RegisterSfx(const char* name) {
    Double_Trace(std::string("S_RegisterSfx ") + name);
    // Each name keeps one record, so that a played sound can be told by its name.
    static std::deque<sfx_t> registered;
    // Found by a linear search over names. The deque matters: adding at its end does not move
    // earlier elements, so pointers handed out before stay valid. The records last for the whole
    // program and survive Doubles_Reset.
    for (sfx_t& sfx : registered)
        if (std::strcmp(sfx.name, name) == 0) return &sfx;
    sfx_t& sfx = registered.emplace_back();
    // The copy is cut to the field's size, so a name has to fit for the search above to find it
    // again.
    std::snprintf(sfx.name, sizeof(sfx.name), "%s", name);
    return &sfx;
}
void S_TouchSfx(const char* name) { Double_Trace(std::string("S_TouchSfx ") + name); }
void S_PlaySound(int entity, int channel, sfx_t* sfx, const float*, float volume, float attenuation) {
    // The origin is left out. Floats print with six decimals: entity 1, channel 2, volume 1 and
    // attenuation 0.5 give "S_PlaySound 1 2 1.000000 0.500000" and then the sound's name, or
    // nothing more when sfx is null.
    Double_Trace("S_PlaySound " + std::to_string(entity) + " " + std::to_string(channel) + " " +
                 std::to_string(volume) + " " + std::to_string(attenuation) + (sfx ? std::string(" ") + sfx->name : ""));
}
void S_StopEntitySound(int entity, int channel) {
    Double_Trace("S_StopEntitySound " + std::to_string(entity) + " " + std::to_string(channel));
}
void S_AddStaticSound(sfx_t*, const float*, float volume, float attenuation) {
    // Neither the sound nor its origin is recorded, only the two levels.
    Double_Trace("S_AddStaticSound " + std::to_string(volume) + " " + std::to_string(attenuation));
}
void S_SilenceAll(bool) { Double_Trace("S_SilenceAll"); }
int CDAudio_Init() {
    Double_Trace("CDAudio_Init");
    return -1;
}
DOUBLE(CDAudio_FollowVolume)
DOUBLE(CDAudio_Shutdown)
void CDAudio_PlayTrack(int track, bool looping) {
    // Looping is written as a digit: track 4 looped gives "CDAudio_PlayTrack 4 1".
    Double_Trace("CDAudio_PlayTrack " + std::to_string(track) + " " + std::to_string(looping ? 1 : 0));
}
DOUBLE(CDAudio_PauseTrack)
DOUBLE(CDAudio_ResumeTrack)
DOUBLE(IN_Setup)
DOUBLE(IN_JoystickButtons)
DOUBLE(IN_Close)
void IN_ApplyToMove(move_cmd_t*) { Double_Trace("IN_ApplyToMove"); }
bool Capture_IsActive() { return false; }
double Capture_FrameTime() { return 0.0; }
DOUBLE(Capture_EndSession)
DOUBLE(Capture_StopDemoCapture)
cvar_rec_t in_keymap = CVAR("in_keymap", "1", 1);
void S_MixExtra() {}
bool double_mouse_smoothing;
bool IN_MouseSmoothingActive() { return double_mouse_smoothing; }
// Reached through the window events' routing to the devices.
bool IN_WheelIsBuffered() { return false; }
// A variable holding a function pointer, not a function, so it can be pointed elsewhere; the
// lambda captures nothing and therefore converts to the plain pointer.
void (*in_key_event)(int key, int down) = [](int, int) { Double_Trace("in_key_event"); };
void IN_MouseButtons(int) { Double_Trace("IN_MouseButtons"); }
int CDAudio_OnMciNotify(int, int) {
    Double_Trace("CDAudio_OnMciNotify");
    return 1;
}
void S_SetMusicPainter(music_painter_t) { Double_Trace("S_SetMusicPainter"); }
// Reads none of the data and leaves the caller's format unwritten; the result is a
// value-initialised status.
wav_status_t S_ReadWavHeader(const uint8_t*, int64_t, int64_t, wav_format_t*) { return wav_status_t{}; }
