// Pictures as renderer textures, and the gamepad slot table.
#include "launcher/shell/window_shell.h"
#include <SDL2/SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stb/stb_image.h>

// Always yields four bytes per pixel, whatever the file holds, because stb_image is asked for 4
// channels. An empty path, an unreadable file or failed memory gives null.
uint8_t* qui_image_load_rgba(const char* path, int* width, int* height) {
    if (!path || !path[0]) return nullptr;
    int comp = 0;
    uint8_t* px = stbi_load(path, width, height, &comp, 4);
    if (!px) return nullptr;
    // Handed to the caller, who frees with free().
    size_t bytes = (size_t)*width * *height * 4;
    uint8_t* copy = (uint8_t*)malloc(bytes);
    if (copy) memcpy(copy, px, bytes);
    stbi_image_free(px);
    return copy;
}

// Takes the first pixel as the key and clears the alpha of each pixel whose red, green and blue
// all lie within the tolerance of it. With a key value of 250 and a tolerance of 24, 226 still
// matches and 225 does not. A negative tolerance turns keying off.
void qui_color_key(uint8_t* px, int width, int height, int tolerance) {
    if (tolerance < 0 || !px || width <= 0 || height <= 0) return;
    int kr = px[0], kg = px[1], kb = px[2];
    for (size_t i = 0; i < (size_t)width * height; i++) {
        uint8_t* p = px + i * 4;
        if (abs(p[0] - kr) <= tolerance && abs(p[1] - kg) <= tolerance && abs(p[2] - kb) <= tolerance) p[3] = 0;
    }
}

bool qui_tga_is_32bit(const char* path) {
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f) return false;
    unsigned char head[18];
    // Byte 16 of the 18-byte TGA header holds the bits per pixel. A missing or shorter file
    // answers false.
    bool ok = fread(head, 1, 18, f) == 18 && head[16] == 32;
    fclose(f);
    return ok;
}

// On any failure the result has a null id and zero size, which qui_texture_free accepts. On
// success the caller owns the texture. The pixel buffer is freed either way, as SDL copies the
// pixels on update.
QuiTexture qui_texture_from_file(SDL_Renderer* renderer, const char* path, int tolerance) {
    QuiTexture t{};
    int w = 0, h = 0;
    uint8_t* px = qui_image_load_rgba(path, &w, &h);
    if (!px) return t;
    qui_color_key(px, w, h, tolerance);
    if (renderer) {
        // SDL reads this hint when a texture is created, so it has to be set before that call.
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        SDL_Texture* tex = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, w, h);
        if (tex && SDL_UpdateTexture(tex, nullptr, px, w * 4) == 0) {
            SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
            t.id = tex;
            t.width = w;
            t.height = h;
        } else if (tex) {
            SDL_DestroyTexture(tex);
        }
    }
    free(px);
    return t;
}

QuiTexture qui_texture_load(SDL_Renderer* renderer, const char* path) { return qui_texture_from_file(renderer, path, -1); }

// Raises a negative tolerance to 0, as a negative one would switch keying off; 0 still clears
// exact matches of the key.
QuiTexture qui_texture_load_keyed(SDL_Renderer* renderer, const char* path, int tolerance) {
    return qui_texture_from_file(renderer, path, tolerance < 0 ? 0 : tolerance);
}

void qui_texture_free(QuiTexture* t) {
    if (t && t->id) {
        SDL_DestroyTexture(t->id);
        // Clearing the id makes a second call do nothing.
        t->id = nullptr;
    }
}

namespace {

// A slot is in use exactly while controller is set. Pads are matched by instance id, because
// device indexes shift when another pad is unplugged.
struct PadSlot {
    int instance_id;
    SDL_GameController* controller;
    int gyro_on;
};
PadSlot g_slots[8];

void slot_close(PadSlot& s) {
    if (!s.controller) return;
    // The sensor is turned off while the handle is still open; the reset below then marks the slot
    // as free.
    if (s.gyro_on) SDL_GameControllerSetSensorEnabled(s.controller, SDL_SENSOR_GYRO, SDL_FALSE);
    SDL_GameControllerClose(s.controller);
    s = PadSlot{};
}

// Free slots are skipped because their zeroed id would otherwise match a real pad with instance id
// 0.
PadSlot* slot_of(int instance_id) {
    for (PadSlot& s : g_slots)
        if (s.controller && s.instance_id == instance_id) return &s;
    return nullptr;
}

}  // namespace

// One poll rewrites the list, opens pads that are new and closes those no longer listed. The
// handles stay in g_slots between polls, so a known pad is not reopened. A null list gives a count
// of 0 and closes every slot.
int qui_pad_slot_open(QuiPadInfo* list, int capacity, bool gyro_wanted) {
    if (capacity > 8) capacity = 8;
    if (capacity < 0) capacity = 0;
    if (list) memset(list, 0, sizeof(QuiPadInfo) * (size_t)capacity);
    int count = 0;
    int joysticks = SDL_NumJoysticks();
    for (int i = 0; i < joysticks && list && count < capacity; i++) {
        if (!SDL_IsGameController(i)) continue;
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        if (id < 0) continue;
        // The pad is listed before it is opened, so one that fails to open still appears with its
        // name and GUID, but without gyro data.
        QuiPadInfo& e = list[count++];
        e.instance_id = id;
        const char* name = SDL_GameControllerNameForIndex(i);
        snprintf(e.name, sizeof e.name, "%s", name ? name : "Gamepad");
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), e.guid, sizeof e.guid);
        PadSlot* s = slot_of(id);
        if (!s) {
            for (PadSlot& free_slot : g_slots)
                if (!free_slot.controller) {
                    free_slot.controller = SDL_GameControllerOpen(i);
                    if (free_slot.controller) {
                        free_slot.instance_id = id;
                        s = &free_slot;
                        char* mapping = SDL_GameControllerMapping(free_slot.controller);
                        fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n",
                                (unsigned)id, e.name[0] ? e.name : "Gamepad", e.guid[0] ? e.guid : "unknown",
                                mapping ? mapping : "");
                        SDL_free(mapping);
                    }
                    // Only the first free slot is tried. If opening fails, the slot stays free and
                    // the next poll tries again.
                    break;
                }
        }
        if (!s) continue;
        if (gyro_wanted) {
            // The first poll only switches the sensor on; readings start with the next one, and
            // has_gyro stays 0 until then.
            if (!s->gyro_on) {
                if (SDL_GameControllerHasSensor(s->controller, SDL_SENSOR_GYRO) &&
                    SDL_GameControllerSetSensorEnabled(s->controller, SDL_SENSOR_GYRO, SDL_TRUE) == 0)
                    s->gyro_on = 1;
            } else {
                float g[3] = {0, 0, 0};
                SDL_GameControllerGetSensorData(s->controller, SDL_SENSOR_GYRO, g, 3);
                e.has_gyro = 1;
                e.gyro = g[2];
            }
        } else if (s->gyro_on) {
            SDL_GameControllerSetSensorEnabled(s->controller, SDL_SENSOR_GYRO, SDL_FALSE);
            s->gyro_on = 0;
        }
    }
    // If pads 3 and 5 were open and 3 is unplugged, only 5 is in the list, so the slot of 3 is
    // closed here.
    for (PadSlot& s : g_slots) {
        if (!s.controller) continue;
        bool listed = false;
        for (int i = 0; i < count; i++) listed |= list[i].instance_id == s.instance_id;
        if (!listed) slot_close(s);
    }
    return count;
}

void qui_pad_slots_close() {
    for (PadSlot& s : g_slots) slot_close(s);
}

// Bit b stands for SDL button b, so buttons 0 and 6 held together give 65. A pad without an open
// slot reads as 0.
uint32_t qui_pad_buttons_held(int instance_id) {
    PadSlot* s = slot_of(instance_id);
    if (!s) return 0;
    uint32_t mask = 0;
    for (int b = 0; b <= 20; b++)
        if (SDL_GameControllerGetButton(s->controller, (SDL_GameControllerButton)b)) mask |= 1u << b;
    return mask;
}

// Idle means no button held and all six axes within 7999 of zero, so a slightly drifting stick
// still counts as idle while 8000 does not. A pad that is not open counts as idle too.
bool qui_pad_is_idle(int instance_id) {
    PadSlot* s = slot_of(instance_id);
    if (!s) return true;
    if (qui_pad_buttons_held(instance_id)) return false;
    for (int a = 0; a < 6; a++) {
        int v = SDL_GameControllerGetAxis(s->controller, (SDL_GameControllerAxis)a);
        if (v < -7999 || v > 7999) return false;
    }
    return true;
}
