// This folder owns the controller page (page 2) and the assist tools page
// (page 5): input sources, binding and shortcut tables, the capture button,
// and the motion and 3D-camera boxes.
//
// The controller page's parts shared between its files and tests: the
// input-source choice list, the seat's open gamepad, the deadzone slider's
// range, the gyro meter's output, and the motion and 3D-camera boxes.
#pragma once
#include <cstdint>

struct QuiModel;
struct QuiTheme;

// One gamepad offered by the input-source combo.
struct QuiPadChoice {
    char guid[40];
    char name[64];
    int32_t instance_id;
    bool connected;
};
constexpr int QUI_PAD_CHOICE_MAX = 32;

// The choice list of the profiles other than nes, into list (room for
// QUI_PAD_CHOICE_MAX): stored psx profiles, the seat's current gamepad,
// then the open gamepads not yet listed. Returns the count.
int qui_pad_choices_build(const QuiModel* m, int seat, QuiPadChoice* list);

// Index into m->pads of the gamepad the seat uses (by instance, else by
// GUID); -1 when the seat is not on a gamepad or its pad is not open.
int qui_seat_open_pad(const QuiModel* m, int seat);

// The deadzone slider's upper end: 50 while the stored value is at most 50.
int qui_deadzone_slider_max(int stored);

// The gyro meter: clamp(-reading * 128 * sensitivity, -1536, 1536).
constexpr float QUI_GYRO_OUTPUT_LIMIT = 1536.0f;
float qui_gyro_output(float reading, float sensitivity);

// A Mods page provider lists an enabled feature with camera controls.
bool qui_camera_feature_enabled(const QuiModel* m);

// The boxes of seat 0: motion (gyro sensitivity and meter) and the 3D
// camera keys.
void qui_controller_motion_box(QuiModel* m, const QuiTheme* theme);
void qui_controller_camera_box(QuiModel* m, const QuiTheme* theme);
