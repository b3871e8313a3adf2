// Programs built without the game's enhancements (this one, cycrun) carry
// no hook plugin and an empty composite record, so binding never fails.
#include "engine/hooks.h"
#include "game/module/module.h"
#include <gtest/gtest.h>

TEST(GameComposite, ProgramsWithoutTheGameHaveNoHookPluginAndAnEmptyRecord) {
    EXPECT_EQ(cyc_hook_plugin_count(), 0);
    const GameModule* m = bk1_plugin_get();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->option_count, 0u);
    EXPECT_EQ(m->start, nullptr);
    EXPECT_EQ(m->setting_count, 0u);
}
