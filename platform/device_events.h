// The window procedure's rows for the sound and input devices: CD completion notices, the
// system mouse's buttons and the wheel.
#pragma once

union SDL_Event;

// True when the event was one of these and has been handled.
bool DeviceEvents_Route(const SDL_Event* event);
