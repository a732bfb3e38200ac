#include "platform/device_events.h"

#include <SDL2/SDL.h>

#include "devices/cdaudio.h"
#include "devices/input.h"
#include "platform/cd_device.h"
#include "platform/input_devices.h"

namespace {
// The system mouse's buttons as the window's events report them one by one (the watch's mask is
// already at the end of the pump when the first event is handed over).
int window_buttons;
} // namespace

bool DeviceEvents_Route(const SDL_Event* event) {
    int code, device;
    if (CDDevice_TakeNotice(event, &code, &device)) {
        CDAudio_OnMciNotify(code, device);
        return true;
    }
    switch (event->type) {
    case SDL_MOUSEMOTION: return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int bit = MouseDevice_ButtonBit(event->button.button);
        if (bit < 0) return true;
        if (event->type == SDL_MOUSEBUTTONDOWN) {
            window_buttons |= 1 << bit;
        } else {
            window_buttons &= ~(1 << bit);
        }
        IN_MouseButtons(window_buttons);
        return true;
    }
    case SDL_MOUSEWHEEL: {
        // The buffered device already carries the wheel: one click must not count twice.
        if (IN_WheelIsBuffered()) return true;
        int y = event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event->wheel.y : event->wheel.y;
        if (y == 0) return true;
        int key = y > 0 ? KEY_MWHEELUP : KEY_MWHEELDOWN;
        in_key_event(key, 1);
        in_key_event(key, 0);
        return true;
    }
    default: return false;
    }
}
