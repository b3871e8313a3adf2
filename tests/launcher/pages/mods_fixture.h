// A Mods page visit for the page tests: the NES cartridge visit on page 4
// with the real mod catalog over a temporary mods root, headless frames of
// the whole window, and a spy over the page table that logs the editing
// calls ("set_option(p/f/o=v)", ...) before passing them to the catalog and
// can bend the rows the catalog fills.
#pragma once
#include "frame_fixture.h"
#include "launcher/page_ids.h"
#include "mods/api.h"
#include "mods/romid.h"
#include "mods/sha1.h"
#include "support/mods/zip_builder.h"
#include "support/launcher_mods.h"
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

struct ModsSpy {
    ModPageOps real{};
    std::vector<std::string> calls;
    std::function<void(ModOptionRow*)> option_edit;
    std::function<void(ModPackageRow*)> package_edit;
    std::function<void(ModResourceRow*)> resource_edit;
    std::vector<ModIssueRow> broken;  // load-error rows (slots 28, 29)

    static ModsSpy*& current() {
        static ModsSpy* spy = nullptr;
        return spy;
    }
    int count(const std::string& prefix) const {
        int n = 0;
        for (const std::string& c : calls) n += c.rfind(prefix, 0) == 0;
        return n;
    }

    // Puts the spy's slots into ops (a copy of the catalog's table).
    void attach(ModPageOps* ops) {
        real = *ops;
        current() = this;
        ops->set_option = [](void*, const char* p, const char* f, const char* o, const char* v) {
            ModsSpy* s = current();
            s->calls.push_back(std::string("set_option(") + p + "/" + f + "/" + o + "=" + v + ")");
            return s->real.set_option(s->real.context, p, f, o, v);
        };
        ops->set_feature_enabled = [](void*, const char* p, const char* f, int on) {
            ModsSpy* s = current();
            s->calls.push_back(std::string("set_feature_enabled(") + p + "/" + f + "=" + std::to_string(on) + ")");
            return s->real.set_feature_enabled(s->real.context, p, f, on);
        };
        ops->set_resource_file = [](void*, const char* p, const char* f, const char* r, const char* path) {
            ModsSpy* s = current();
            s->calls.push_back(std::string("set_resource_file(") + p + "/" + f + "/" + r + "=" + path + ")");
            return s->real.set_resource_file(s->real.context, p, f, r, path);
        };
        ops->option_row = [](void*, const char* p, const char* f, int i, ModOptionRow* row) {
            ModsSpy* s = current();
            int ok = s->real.option_row(s->real.context, p, f, i, row);
            if (ok && s->option_edit) s->option_edit(row);
            return ok;
        };
        ops->package_row = [](void*, int i, ModPackageRow* row) {
            ModsSpy* s = current();
            int ok = s->real.package_row(s->real.context, i, row);
            if (ok && s->package_edit) s->package_edit(row);
            return ok;
        };
        ops->resource_row = [](void*, const char* p, const char* f, int i, ModResourceRow* row) {
            ModsSpy* s = current();
            int ok = s->real.resource_row(s->real.context, p, f, i, row);
            if (ok && s->resource_edit) s->resource_edit(row);
            return ok;
        };
    }
    // Gives ops the load-error slots over the broken list.
    void attach_broken(ModPageOps* ops) {
        ops->broken_count = [](void*) { return (int)current()->broken.size(); };
        ops->broken_row = [](void*, int i, ModIssueRow* row) {
            const auto& list = current()->broken;
            if (i < 0 || (size_t)i >= list.size()) return 0;
            *row = list[(size_t)i];
            return 1;
        };
    }
    ~ModsSpy() { current() = nullptr; }
};

struct ModsVisit {
    FrameVisit v;
    TestModsProvider mods;
    ModsSpy spy;
    std::unique_ptr<LauncherFrames> f;
    std::string target;  // the catalog target: the visit's game

    ModsVisit() {
        std::string message;
        EXPECT_TRUE(mod_rom_identity(v.game, &target, &message)) << message;
    }
    // A package in the mods root, for this visit's game.
    void add(const std::string& id, const std::string& version, const std::string& tables) {
        mods.root.add(id, version, tables, target);
    }
    // Opens the catalog, attaches the spy and shows page 4.
    void open() {
        ASSERT_EQ(mods.open(target), "ok");
        spy.attach(&mods.ops);
        v.m->desc.mods_ops = &mods.ops;
        qui_page_set(v.m.get(), QUI_PAGE_MODS);
        if (!f) f = std::make_unique<LauncherFrames>();
    }
    QuiModel& m() { return *v.m; }
    LauncherFrames::Draw draw() { return f->window(v.m.get()); }
    void frames(int n = 2) { f->frames(n, draw()); }
    bool click(const std::string& id) { return f->click_probe(id.c_str(), draw()); }
    bool shown(const std::string& id) const { return f->probe(id.c_str()) != nullptr; }
    std::string status() const { return v.m->mods_status; }
};

// An integer option table.
inline std::string int_option(const std::string& feature, const std::string& id, int64_t min, int64_t max,
                              int64_t step, int64_t fallback) {
    return "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
           "\"\ntype = \"integer\"\nmin = " + std::to_string(min) + "\nmax = " + std::to_string(max) +
           "\nstep = " + std::to_string(step) + "\ndefault = " + std::to_string(fallback) + "\n";
}
inline std::string bool_option(const std::string& feature, const std::string& id) {
    return "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
           "\"\ntype = \"boolean\"\ndefault = false\n";
}
// A required (or optional) owner ROM of the given format whose normalized
// SHA-1 is that of good.
inline std::string owner_rom(const std::string& feature, const std::string& id, const std::string& label,
                             const Bytes& good, const std::string& format, bool required) {
    const size_t size = format == "nes" && good.size() > 16 ? good.size() - 16 : good.size();
    const Bytes hashed = format == "nes" && good.size() > 16 ? Bytes(good.begin() + 16, good.end()) : good;
    return "[[external_rom]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + label +
           "\"\nformat = \"" + format + "\"\nidentity = \"" + label + " 1.0\"\nsize = " + std::to_string(size) +
           "\nnormalized_sha1 = \"" + mod_sha1_hex(hashed) + "\"\nrequired = " + (required ? "true" : "false") + "\n";
}
