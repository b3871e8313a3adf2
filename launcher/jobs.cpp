// Background jobs.
#include "launcher/jobs.h"
#include "launcher/media_paths.h"
#include "launcher/page_actions.h"
#include "launcher/shell/game_select.h"
#include "platform/text_copy.h"
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Runs the host's prepare, build, FMV and toolchain callbacks on a detached thread and brings
// their results back into the model. A start function fills a new slot, which becomes the current
// one, and the thread works from that slot instead of the model. Progress and completion are
// posted in the slot under this one mutex. qui_job_poll, called repeatedly while job_busy is set,
// copies them out and decides what follows: a chained build, a restart, an error or the setup
// wizard.
std::mutex& job_lock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<QuiJobSlot>& current() {
    static std::shared_ptr<QuiJobSlot> slot;
    return slot;
}

const char* text_or(const char* host, const char* fallback) { return host && *host ? host : fallback; }

// The slot copies game_path, so the path must be final before this call. qui_job_start comes last
// because on failure it clears job_busy and status and sets the error, which the assignments above
// it would otherwise overwrite.
void start_common(QuiModel* m, int kind, const char* status) {
    qui_job_slot_new(m, kind);
    m->job_busy = true;
    m->job_spinner = 0;
    m->job_progress = -1;
    m->error[0] = 0;
    plat_copy_text(m->status, sizeof m->status, status);
    qui_job_start(m);
}

// Kinds 1, 3, 4: the texts of success, restart and failure.
struct BuildTexts {
    const char* done;
    const char* restarting;
    const char* failed;
};
BuildTexts build_texts(const QuiModel* m, int kind) {
    const QuiHostJobs& j = m->desc.jobs;
    if (kind == 3) return {text_or(j.text_optimize_done, "FMV optimize complete."), "FMV optimize complete — restarting…",
                           "FMV optimize failed."};
    if (kind == 4) return {text_or(j.text_fmv_timing_done, "FMV timing applied."), "FMV timing applied — restarting…",
                           "FMV timing apply failed."};
    // Any kind other than 3 and 4 gets the rebuild texts.
    return {text_or(j.text_build_done, "Build complete."), "Build complete — restarting…", "Rebuild failed."};
}

// Forgets the BIOS path kept by qui_bios_switch_generate once a job has succeeded with the new
// one, and saves that state. Without a kept path it does nothing.
void drop_previous_bios(QuiModel* m) {
    if (!m->bios_previous_saved) return;
    m->bios_previous_saved = false;
    m->bios_previous_path[0] = 0;
    qui_media_cfg_save_all(m);
}

}  // namespace

QuiJobSlot* qui_job_slot_new(QuiModel* m, int kind) {
    auto slot = std::make_shared<QuiJobSlot>();
    memset(slot.get(), 0, sizeof *slot);
    // Negative means no measured progress yet; the poll then leaves the model's own value alone.
    slot->progress = -1;
    slot->owner = m;
    slot->kind = kind;
    if (m) {
        plat_copy_text(slot->in_path, sizeof slot->in_path, m->game_path);
        // The worker reads this copy of the callback table and so needs no access to the model.
        slot->jobs = m->desc.jobs;
    }
    std::lock_guard<std::mutex> hold(job_lock());
    // Replacing the slot drops just this reference; a worker still running on the old slot holds
    // its own.
    current() = slot;
    return slot.get();
}

// The pointer carries no ownership: it stays valid while the slot is current or its worker runs.
QuiJobSlot* qui_job_current() {
    std::lock_guard<std::mutex> hold(job_lock());
    return current().get();
}

int qui_job_start(QuiModel* m) {
    std::shared_ptr<QuiJobSlot> slot;
    {
        std::lock_guard<std::mutex> hold(job_lock());
        slot = current();
    }
    bool started = false;
    if (slot) {
        try {
            // The lambda captures the shared pointer by value, which keeps the slot alive until
            // the thread ends even if a newer job replaces it.
            std::thread([slot] { qui_job_thread(slot.get()); }).detach();
            started = true;
        } catch (const std::system_error&) {
        }
    }
    if (started) return 1;
    // Undoes the busy state, since no worker exists that could ever set done and the poll would
    // wait forever.
    if (m) {
        m->job_busy = false;
        plat_copy_text(m->error, sizeof m->error, "Failed to start prepare thread.");
        m->status[0] = 0;
    }
    return 0;
}

void qui_job_thread(QuiJobSlot* s) {
    // Only this thread writes the paths and message until done is set.
    s->out_path[0] = 0;
    s->message[0] = 0;
    const QuiHostJobs& j = s->jobs;
    int ok = 0;
    // A missing callback leaves ok at 0 and puts the reason in message, so it ends like a failed
    // job. Callbacks run without the lock held, because qui_job_progress takes it and the mutex is
    // not recursive.
    auto job = [&](QuiJobFn fn, const char* missing) {
        if (fn) ok = fn(s->in_path, s->out_path, sizeof s->out_path, s->message, sizeof s->message, qui_job_progress, s);
        else plat_copy_text(s->message, sizeof s->message, missing);
    };
    switch (s->kind) {
    case 1: job(j.rebuild, "No rebuild callback."); break;
    case 3: job(j.pgo_optimize, "No PGO optimize callback."); break;
    case 4: job(j.fmv_timing, "No FMV timing optimize callback."); break;
    case 2:
        if (j.toolchain_ensure) {
            ok = j.toolchain_ensure(s->option, s->option_path[0] ? s->option_path : nullptr, s->message,
                                    sizeof s->message, qui_job_progress, s);
            // This callback has no output path of its own, so a fixed text marks success.
            if (ok) plat_copy_text(s->out_path, sizeof s->out_path, "ok");
        } else {
            plat_copy_text(s->message, sizeof s->message, "No toolchain ensure callback.");
        }
        break;
    default:
        // The form that reports progress is preferred when the host gives both.
        if (j.prepare_progress) job(j.prepare_progress, "");
        else if (j.prepare) ok = j.prepare(s->in_path, s->out_path, sizeof s->out_path, s->message, sizeof s->message);
        else plat_copy_text(s->message, sizeof s->message, "No prepare callback.");
        break;
    }
    // Setting done under the lock publishes the paths and message written above without it: a poll
    // that sees done also sees them complete.
    std::lock_guard<std::mutex> hold(job_lock());
    s->ok = ok != 0;
    s->done = 1;
}

void qui_job_progress(QuiJobSlot* slot, float progress, const char* text) {
    if (!slot) return;
    std::lock_guard<std::mutex> hold(job_lock());
    slot->progress = progress;
    // An empty text keeps the previous one, so a callback can report a number alone.
    if (text && *text) plat_copy_text(slot->progress_text, sizeof slot->progress_text, text);
    slot->dirty = 1;
}

// Takes over progress and, once the job is done, its result. Progress is copied before done is
// tested, so the last report is not lost when both arrive in one poll.
void qui_job_poll(QuiModel* m) {
    if (!m || !m->job_busy) return;
    m->job_spinner += 0.02f;
    if (m->job_spinner > 1.0f) m->job_spinner = 0;
    int kind, ok;
    char out[512], message[256];
    {
        std::lock_guard<std::mutex> hold(job_lock());
        QuiJobSlot* s = current().get();
        // Ignores a slot made for another model and one whose result was already taken.
        if (!s || s->owner != m) return;
        if (s->dirty) {
            if (s->progress >= 0) m->job_progress = s->progress;
            if (s->progress_text[0]) plat_copy_text(m->status, sizeof m->status, s->progress_text);
            s->dirty = 0;
        }
        if (!s->done) return;
        kind = s->kind;
        ok = s->ok;
        // The result is copied to locals so that the lock can be released before acting on it: a
        // chained build calls qui_job_slot_new, which takes the same mutex.
        memcpy(out, s->out_path, sizeof out);
        memcpy(message, s->message, sizeof message);
        // Ends both copies even if a callback filled its buffer to the last byte.
        out[sizeof out - 1] = message[sizeof message - 1] = 0;
        // Clearing the owner makes sure a result is handled once.
        s->owner = nullptr;
    }
    m->job_busy = false;
    m->job_progress = -1;
    const QuiHostJobs& j = m->desc.jobs;

    // Toolchain jobs are judged by ok alone; the other kinds also need a non-empty output path,
    // and without one they fall through to the failure handling at the end.
    if (kind == 2) {
        if (ok) {
            m->toolchain_present = true;
            m->toolchain_update = m->toolchain_update_skipped = false;
            m->wizard_step = 1;
            m->error[0] = 0;
            plat_copy_text(m->status, sizeof m->status, "Build tools ready — continue with BIOS and disc.");
        } else {
            m->status[0] = 0;
            plat_copy_text(m->error, sizeof m->error, message[0] ? message : "Toolchain install failed.");
        }
        return;
    }
    if (ok && out[0] && kind == 0) {
        // The prepared file is selected first, because a chained build takes its input from
        // game_path as it stands when its slot is made.
        qui_game_select(m, out);
        m->error[0] = 0;
        // The previous BIOS path is kept while a build follows, since that build can still fail
        // and need it; its own completion drops it.
        if (j.chain_build && j.rebuild) {
            plat_copy_text(m->status, sizeof m->status, text_or(j.text_prepared, "Sources ready — starting build…"));
            qui_build_start(m);
        } else {
            drop_previous_bios(m);
            m->rebuild_requested = false;
            m->job_prepared = true;
            plat_copy_text(m->status, sizeof m->status, text_or(j.text_prepared, "Disc ready."));
        }
        return;
    }
    if (ok && out[0]) {
        const BuildTexts t = build_texts(m, kind);
        plat_copy_text(m->restart_path, sizeof m->restart_path, out);
        drop_previous_bios(m);
        m->rebuild_requested = false;
        qui_media_cfg_save_all(m);
        m->job_prepared = true;
        plat_copy_text(m->status, sizeof m->status, t.done);
        m->error[0] = 0;
        if (j.restart_after_build) {
            plat_copy_text(m->status, sizeof m->status, t.restarting);
            m->action = 3;
        }
        return;
    }
    qui_bios_restore_previous(m);
    m->status[0] = 0;
    const char* fallback = kind == 0 ? "Disc prepare failed." : build_texts(m, kind).failed;
    plat_copy_text(m->error, sizeof m->error, message[0] ? message : fallback);
    // A failed job that was asked for as a rebuild, or that the host requires, leads back to the
    // wizard; otherwise the error text is all that shows.
    if (m->rebuild_requested || j.prepare_required) {
        m->wizard_open = true;
        m->wizard_step = 1;
    }
    m->rebuild_requested = false;
}

// Does not test job_busy; the poll clears that flag before chaining a build here.
void qui_build_start(QuiModel* m) {
    if (m) start_common(m, 1, text_or(m->desc.jobs.text_building, "Building game…"));
}

// The two FMV jobs: their callback, modal, missing-game error, title and text.
static void fmv_job_start(QuiModel* m, int kind, QuiJobFn callback, bool* ask, const char* no_game, const char* title,
                          const char* status) {
    if (!m || m->job_busy || !callback) return;
    *ask = false;
    // The question is already closed at this point, so without a game the user sees the error and
    // not the modal.
    if (!m->game_path[0]) {
        plat_copy_text(m->error, sizeof m->error, no_game);
        return;
    }
    plat_copy_text(m->job_title, sizeof m->job_title, title);
    start_common(m, kind, status);
}

void qui_fmv_optimize_start(QuiModel* m) {
    if (!m) return;
    fmv_job_start(m, 3, m->desc.jobs.pgo_optimize, &m->ask_fmv_optimize, "Select a disc image before optimizing FMV.",
                  "Optimize FMV Playback",
                  text_or(m->desc.jobs.text_optimizing, "Optimizing FMV (instrument → train → rebuild)…"));
}

void qui_fmv_timing_start(QuiModel* m) {
    if (!m) return;
    fmv_job_start(m, 4, m->desc.jobs.fmv_timing, &m->ask_fmv_timing, "Select a disc image before applying FMV timing.",
                  "Apply FMV Timing Opt", text_or(m->desc.jobs.text_fmv_timing, "Regenerating sources and rebuilding…"));
}

// Starts a prepare job if the conditions hold. It checks the host's job gate, then the toolchain,
// then that a game and a prepare callback exist; the first one lacking decides whether the wizard
// opens and at which step.
void qui_generate_job_start(QuiModel* m) {
    if (!m || m->job_busy) return;
    const QuiHostJobs& j = m->desc.jobs;
    if (!m->desc.job_gate) {
        qui_bios_restore_previous(m);
        m->rebuild_requested = false;
        return;
    }
    m->wizard_open = m->bios_switch_dialog = m->bios_not_ready_dialog = false;
    if (j.toolchain_required) {
        // A positive check can set the flag, but a negative one does not clear it, so tools marked
        // present by a finished install stay so.
        if (j.toolchain_check && j.toolchain_check()) m->toolchain_present = true;
        if (!m->toolchain_present) {
            if (m->rebuild_requested || j.prepare_required) {
                m->wizard_open = true;
                m->wizard_step = 0;
                m->rebuild_requested = false;
            } else {
                qui_bios_restore_previous(m);
            }
            return;
        }
    }
    if (m->game_path[0] && (j.prepare || j.prepare_progress)) {
        // Saved before the worker starts, so the chosen paths are stored whatever the job's
        // outcome.
        qui_media_cfg_save_all(m);
        m->job_title[0] = 0;
        start_common(m, 0, text_or(j.text_preparing, "Preparing disc image…"));
        return;
    }
    qui_bios_restore_previous(m);
    m->rebuild_requested = false;
    m->wizard_open = true;
    m->wizard_step = 1;
}

void qui_bios_dialog_generate(QuiModel* m) {
    if (!m || m->job_busy) return;
    m->bios_not_ready_dialog = false;
    qui_generate_job_start(m);
}

void qui_bios_switch_generate(QuiModel* m) {
    if (!m || m->job_busy) return;
    m->bios_switch_dialog = false;
    // The old path must be kept before the pending one overwrites it. The flag then lets a
    // successful job discard it and tells a failed one that there is a path to go back to.
    plat_copy_text(m->bios_previous_path, sizeof m->bios_previous_path, m->block.bios_path);
    plat_copy_text(m->block.bios_path, sizeof m->block.bios_path, m->bios_pending_path);
    m->bios_previous_saved = true;
    // Runs after the swap and before the job starts, so the check works on the model with the new
    // path in place.
    qui_bios_check(m);
    qui_generate_job_start(m);
}
