// Stand-ins for the launcher pages that are not built yet, each under the
// name of the page, section or dialog it stands for; and the small helpers
// the core calls of the pages.
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/widgets.h"
#include "launcher/actions.h"
#include "launcher/sections.h"
#include "launcher/setting_ops.h"
#include "launcher/settings_cycles.h"
#include "launcher/shell/emoji.h"
#include "launcher/shell/game_select.h"
#include "launcher/shell/theme.h"
#include "ui/imgui_compat.h"

// Page and section bodies.
