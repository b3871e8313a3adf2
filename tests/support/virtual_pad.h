// An SDL virtual joystick laid out as a game controller (every controller
// axis and button), for the launcher's gamepad tests.
#pragma once
#include <SDL2/SDL.h>

// Attaches one; its device index, or -1 (SDL_GetError says why).
inline int virtual_pad_attach(const char* name) {
    SDL_VirtualJoystickDesc vd;
    SDL_zero(vd);
    vd.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    vd.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    vd.naxes = SDL_CONTROLLER_AXIS_MAX;
    vd.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    vd.name = name;
    return SDL_JoystickAttachVirtualEx(&vd);
}
