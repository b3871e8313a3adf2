#!/usr/bin/env python3
"""One-line mutation sweep of the board code, run by hand (not part of ctest).

Plants one fault at a time in machine/boards/*.cpp and machine/cart*.cpp
(a flipped comparison, a changed mask bit, a register address's low bits, a
constant off by one, a dropped statement), rebuilds only the machine, engine
and host test programs in a build folder of its own (build-mutants/ by default, so build/
is left alone), runs the board and cartridge tests against it and lists the
mutations no test noticed. The source tree is restored byte for byte and
with its old modification time after every mutation, on Ctrl-C and on
errors; a run killed outright is repaired by the next run from the journal
it keeps in the build folder. With --results every verdict is appended to a
file as it is reached; run the same command again to go on where it stopped.

    tools/mutation_sweep.py --list                      # the mutations, numbered
    tools/mutation_sweep.py --limit 60 --seed 7         # a sample of 60
    tools/mutation_sweep.py --per-file 8 --seed 3 --results sweep.jsonl   # resumable
    tools/mutation_sweep.py --files machine/boards/vrc.cpp --lines 190-260
    tools/mutation_sweep.py --lines asic_other.cpp:13-52 vrc.cpp:146-188
    tools/mutation_sweep.py --grep 'ctrl & 2' --jobs 3 --timeout 120
"""
import argparse
import fcntl
from itertools import zip_longest
import glob
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_FILES = ["machine/boards/*.cpp", "machine/cart*.cpp"]
# The test programs of the folders whose suites the filter names.
UNIT_PROGRAMS = ["cyc_machine_tests", "cyc_engine_tests", "cyc_host_tests"]
ROM_PROGRAM = "cyc_machine_tests"
# Public test ROMs that exercise boards (read from ../shared/testroms).
ROM_FILTER = "*RomMapper*.*:*RomBoard*.*"
# Board, cartridge, state and digest suites of those programs; the
# soak-length field sweep is left out.
DEFAULT_FILTER = ":".join([
    "AsicBoardStepping.*", "BandaiEeprom.*", "BandaiFcg.*", "BandaiJump2.*", "Datach.*",
    "BoardFramework.*", "BoardProbes.*", "BoardProbesMmc5Vrc.*", "BoardTable.*",
    "Cart*.*", "DiscreteBoards.*", "*DiscreteTable.*", "Fme7.*", "IremG101.*", "IremH3001.*",
    "Mmc1.*", "Mmc1Watch.*", "Mmc2Mmc4.*", "Mmc3.*", "Mmc3Trace.*", "Mmc5.*", "Namco*.*", "Ntdec2722.*",
    "Rambo1.*", "Ss88006.*", "Sunsoft3.*", "Sunsoft4.*", "Taito.*", "TaitoX1.*", "Vrc.*", "Vrc7Sound.*",
    "RomDb*.*", "State.*", "StateFields.*", "NetplayDigest.*",
]) + "-State.BoardRegisterAndApuFieldSweep"

CMP_SWAP = {"==": "!=", "!=": "==", "<": "<=", "<=": "<", ">": ">=", ">=": ">"}
TOKEN = re.compile(r"<<=?|>>=?|->|<=|>=|==|!=|&&|\|\||<|>")
NUMBER = re.compile(r"(?<![\w.])(0[xX][0-9A-Fa-f]+|\d+)([uU]?[lL]{0,2})(?![\w.])")
DECL = re.compile(r"^(const|static|constexpr|unsigned|signed|bool|auto|double|float|char|int|long|short|"
                  r"u?int\d+_t|size_t|struct|enum|using|typedef|namespace|template)\b|^\w+(::\w+)*\s*[&*]\s*\w")
LABEL = re.compile(r"^\s*(((case\s[^:]+|default)\s*:\s*)+)")
# What follows a break that makes dropping it change nothing: the switch's
# end, or labels with nothing but a break.
EMPTY_NEXT = re.compile(r"^(}|((case\s[^:]+|default)\s*:\s*)+break;\s*}?\s*$)")


# ---------------------------------------------------------------- mutations

def code_part(line):
    """The line without its comment, with string and char literals blanked."""
    out, i, quote = [], 0, None
    while i < len(line):
        c = line[i]
        if quote:
            if c == "\\":
                out.append("  ")
                i += 2
                continue
            out.append(" " if c != quote else c)
            if c == quote:
                quote = None
        elif c in "\"'":
            quote = c
            out.append(c)
        elif line.startswith("//", i):
            break
        else:
            out.append(c)
        i += 1
    return "".join(out)


def in_template(code, pos, tok):
    """True for the angle brackets of a template argument list."""
    if tok == "<":
        return re.match(r"<\s*[\w:]+\s*[*&]?\s*>", code[pos:]) is not None
    if tok == ">":
        return re.search(r"<\s*[\w:]+\s*[*&]?\s*$", code[:pos]) is not None
    return False


def number_variants(text, value, ctx_before):
    """(new literal, kind) pairs for one integer literal."""
    is_hex = text.lower().startswith("0x")
    fmt = (lambda n: "0x%0*X" % (len(text) - 2, n)) if is_hex else str
    out = [(fmt(value + 1), "constant+1")]
    if value > 0:
        out.append((fmt(value - 1), "constant-1"))
    masked = re.search(r"(&|\||\^|&=|\|=)\s*\(?\s*$", ctx_before) is not None
    if is_hex and value >= 0x2000:  # an address: its low bits
        out += [(fmt(value ^ 1), "address bit 0"), (fmt(value ^ 2), "address bit 1"),
                (fmt(value ^ 4), "address bit 2")]
    elif (is_hex or masked) and value > 1:  # a mask: narrower and wider by one bit
        top = 1 << (value.bit_length() - 1)
        out.append((fmt(value ^ top) if value != top else fmt(top >> 1), "mask top bit"))
        out.append((fmt(value | top << 1), "mask wider"))
        if value & 1:
            out.append((fmt(value ^ 1), "mask bit 0"))
    return out


def statements(code):
    """(start, end) spans of the top-level statements of a code line."""
    spans, depth, start = [], 0, 0
    m = LABEL.match(code)
    if m:
        start = m.end()
    for i, c in enumerate(code):
        if i < start:
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth < 0:
                return []
        elif c == ";" and depth == 0:
            spans.append((start, i + 1))
            start = i + 1
    return spans if depth == 0 else []


def droppable(stmt, prev_code):
    s = stmt.strip()
    if not s or s.startswith(("else", "return ", "switch", "{", "}")) or DECL.match(s):
        return False
    prev = prev_code.rstrip()
    # A statement governed by an if/else/for on the line above stays.
    return not (prev.endswith(")") or prev.endswith("else"))


def line_mutations(line, prev_code):
    code = code_part(line)
    stripped = code.strip()
    if not stripped or stripped.startswith("#") or re.fullmatch(r"[{}();,\s]*", stripped):
        return []
    if re.match(r"^(static\s+)?(const\s+)?\w[\w:<>]*\s+\w+\s*\[[^\]]*\]\s*=", stripped) and "{" in stripped:
        table = True  # a lookup table: its numbers, not its punctuation
    else:
        table = False
    seen, out = set(), []

    def add(new_line, kind, old, new, col):
        if new_line != line and new_line not in seen:
            seen.add(new_line)
            out.append({"text": new_line, "kind": kind, "change": "%s -> %s" % (old, new), "col": col + 1})

    if not table:
        for m in TOKEN.finditer(code):
            tok = m.group(0)
            if tok in CMP_SWAP and not in_template(code, m.start(), tok):
                add(line[:m.start()] + CMP_SWAP[tok] + line[m.end():], "comparison", tok, CMP_SWAP[tok], m.start())
            elif tok in ("&&", "||"):
                swap = "||" if tok == "&&" else "&&"
                add(line[:m.start()] + swap + line[m.end():], "logic", tok, swap, m.start())
    for m in NUMBER.finditer(code):
        text = m.group(1)
        before = code[:m.start()]
        if re.search(r"(\w\[|\[)\s*$", before) and re.match(r"\s*\]\s*(=\s*\{|;)", code[m.end():]):
            continue  # an array's size
        value = int(text, 16) if text.lower().startswith("0x") else int(text)
        for new, kind in number_variants(text, value, before):
            add(line[:m.start(1)] + new + line[m.end(1):], kind, text, new, m.start(1))
    if not table:
        for a, b in statements(code):
            if droppable(code[a:b], prev_code):
                keep = line[:a] + line[b:]
                if not keep.strip():
                    keep = line[:len(line) - len(line.lstrip())] + ";"
                add(keep.rstrip() + ("\n" if line.endswith("\n") else ""), "drop", line[a:b].strip(), "(nothing)", a)
    return out


def parse_ranges(specs):
    """{file name or "": [(first, last)]} from "[FILE:]A-B,C" arguments."""
    ranges = {}
    for spec in specs:
        name, _, spans = spec.rpartition(":")
        for part in spans.split(","):
            a, _, b = part.partition("-")
            ranges.setdefault(name, []).append((int(a), int(b or a)))
    return ranges


def ranges_of(ranges, path):
    if not ranges:
        return None
    out = ranges.get("", [])
    for name, spans in ranges.items():
        if name and (path == name or os.path.basename(path) == name):
            out = out + spans
    return out


def enumerate_mutations(files, ranges, grep):
    muts = []
    pattern = re.compile(grep) if grep else None
    for path in files:
        with open(os.path.join(ROOT, path), encoding="utf-8") as f:
            lines = f.readlines()
        line_ranges = ranges_of(ranges, path)
        codes = [code_part(l).strip() for l in lines]
        prev_code = ""
        in_block_comment = False
        for no, line in enumerate(lines, 1):
            if in_block_comment or line.lstrip().startswith("/*"):
                in_block_comment = "*/" not in line
                continue
            if (line_ranges is None or any(a <= no <= b for a, b in line_ranges)) and \
                    (not pattern or pattern.search(line)):
                following = next((c for c in codes[no:] if c), "")
                for m in line_mutations(line, prev_code):
                    if m["kind"] == "drop" and m["change"].startswith("if") and following.startswith("else"):
                        continue  # the else would lose its if
                    if m["kind"] == "drop" and m["change"].startswith("break;") and \
                            code_part(line).rstrip().endswith("break;") and EMPTY_NEXT.match(following):
                        continue  # falling through reaches only the end of the switch
                    m.update(file=path, line=no, original=line)
                    muts.append(m)
            if code_part(line).strip():
                prev_code = code_part(line)
    return muts


# Sampling weights: the faults a program sees at once (a mask, a register
# address, a comparison) are drawn more often than a constant off by one.
KIND_WEIGHT = {"mask": 3, "address": 3, "comparison": 3, "logic": 2, "drop": 2, "constant": 1}


def kind_weight(m):
    return next(w for k, w in KIND_WEIGHT.items() if m["kind"].startswith(k))


def sample_per_file(muts, per_file, rng):
    """Up to per_file mutations of each file, weighted by kind, on distinct lines while lines last."""
    by_file = {}
    for m in muts:
        by_file.setdefault(m["file"], []).append(m)
    out = []
    for path in sorted(by_file):
        pool, lines, picked = list(by_file[path]), set(), []
        while pool and len(picked) < per_file:
            fresh = [m for m in pool if m["line"] not in lines] or pool
            m = rng.choices(fresh, weights=[kind_weight(x) for x in fresh])[0]
            pool.remove(m)
            lines.add(m["line"])
            picked.append(m)
        out.append(sorted(picked, key=lambda m: m["id"]))
    # File by file in turn, so a run stopped early has still seen every file.
    return [m for rank in zip_longest(*out) for m in rank if m]


def mutation_key(m):
    """Names a mutation across runs (numbers shift when sources change)."""
    return "%s:%d:%d:%s:%s" % (m["file"], m["line"], m["col"], m["kind"], m["change"])


def old_key(m):
    """The key results files held before it named the column."""
    return "%s:%d:%s:%s" % (m["file"], m["line"], m["kind"], m["change"])


def earlier_result(done, m):
    """The verdict an earlier run reached for this mutation, or None.

    A key without a column matches only while the line has one such change."""
    r = done.get(m["key"])
    if r is None and m.get("old_key_unique"):
        r = done.get(old_key(m))
    return r


def read_results(path):
    """{key: result} of an earlier run's results file (missing: empty)."""
    done = {}
    if path and os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if line:
                    r = json.loads(line)
                    done[r["key"]] = r
    return done


def append_result(path, result):
    """One verdict a line, flushed to disk before the next mutation starts."""
    with open(path, "a", encoding="utf-8") as f:
        f.write(json.dumps(result) + "\n")
        f.flush()
        os.fsync(f.fileno())


def write_atomically(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


# ---------------------------------------------------------------- the tree

class Tree:
    """Swaps one line of one file and puts it back exactly."""

    def __init__(self, build_dir):
        self.journal = os.path.join(build_dir, "mutation_sweep.journal")
        self.current = None

    def recover(self):
        if not os.path.exists(self.journal):
            return
        with open(self.journal, encoding="utf-8") as f:
            j = json.load(f)
        self._write(j["path"], j["content"], j["mtime_ns"])
        os.remove(self.journal)
        print("restored %s from an interrupted run" % os.path.relpath(j["path"], ROOT))

    def apply(self, path, line_no, new_text):
        full = os.path.join(ROOT, path)
        with open(full, encoding="utf-8", newline="") as f:
            content = f.read()
        mtime = os.stat(full).st_mtime_ns
        tmp = self.journal + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump({"path": full, "content": content, "mtime_ns": mtime}, f)
        os.replace(tmp, self.journal)
        self.current = (full, content, mtime)
        lines = content.splitlines(keepends=True)
        lines[line_no - 1] = new_text
        self._write(full, "".join(lines), None)

    def restore(self):
        if not self.current:
            return
        full, content, mtime = self.current
        self._write(full, content, mtime)
        self.current = None
        if os.path.exists(self.journal):
            os.remove(self.journal)

    @staticmethod
    def _write(full, content, mtime_ns):
        tmp = full + ".mutation-tmp"
        with open(tmp, "w", encoding="utf-8", newline="") as f:
            f.write(content)
        shutil.copymode(full, tmp)
        os.replace(tmp, full)
        if mtime_ns is not None:
            os.utime(full, ns=(mtime_ns, mtime_ns))


# ---------------------------------------------------------------- build and run

def run(cmd, timeout, env=None, cwd=None):
    """(exit code or None on time-out, output tail) of a command in its own group."""
    p = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         text=True, start_new_session=True)
    try:
        out, _ = p.communicate(timeout=timeout)
        return p.returncode, out
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.communicate()
        return None, ""
    except BaseException:
        os.killpg(p.pid, signal.SIGKILL)
        p.communicate()
        raise


def forget_object(build_dir, source):
    """Removes the build folder's object of a restored source, so the next build recompiles it."""
    for obj in glob.glob(os.path.join(build_dir, "**", source + ".o"), recursive=True):
        os.remove(obj)


def configure(build_dir):
    """Configures the sweep's folder, linking with lld where present (each mutant relinks)."""
    flags = "-fuse-ld=lld" if shutil.which("ld.lld") else ""
    cache = os.path.join(build_dir, "CMakeCache.txt")
    have = open(cache, encoding="utf-8").read() if os.path.exists(cache) else ""
    if os.path.exists(os.path.join(build_dir, "build.ninja")) and \
            "CMAKE_EXE_LINKER_FLAGS:STRING=%s\n" % flags in have:
        return
    subprocess.check_call(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja",
                           "-DCMAKE_EXE_LINKER_FLAGS=" + flags], stdout=subprocess.DEVNULL)


def build(build_dir, targets, jobs, timeout, cache):
    env = dict(os.environ)
    env.setdefault("CCACHE_DIR", os.path.join(os.path.dirname(ROOT), ".ccache-boltrunner"))
    env["CCACHE_BASEDIR"] = ROOT
    if not cache:
        env["CCACHE_DISABLE"] = "1"  # mutants would only fill the shared cache
    return run(["cmake", "--build", build_dir, "-j", str(jobs), "--target"] + targets, timeout, env)


def test_program(build_dir, target):
    hits = glob.glob(os.path.join(build_dir, "**", target), recursive=True)
    hits = [h for h in hits if os.access(h, os.X_OK) and os.path.isfile(h)]
    if not hits:
        sys.exit("no %s in %s" % (target, build_dir))
    return hits[0]


def run_tests(programs, timeout):
    """(exit code or None on time-out, first failed test) over the programs, stopping at a failure."""
    for program, gtest_filter in programs:
        tmp = tempfile.mkdtemp(prefix="mutation_sweep.")
        try:
            env = dict(os.environ, TMPDIR=tmp, STATE_SWEEP_SEED="1")  # the same state sample each run
            code, out = run([program, "--gtest_filter=" + gtest_filter, "--gtest_fail_fast", "--gtest_brief=1"],
                            timeout, env, cwd=tmp)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
        if code != 0:
            failed = re.findall(r"\[  FAILED  \] ([\w/]+\.[\w/]+)", out)
            return code, failed[0] if failed else ""
    return 0, ""


# ---------------------------------------------------------------- main

def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--files", nargs="+", default=DEFAULT_FILES, help="source globs relative to the repository")
    ap.add_argument("--lines", nargs="+", help="line ranges to mutate, e.g. 10-40,90 or vrc.cpp:146-188")
    ap.add_argument("--grep", help="mutate only lines matching this regular expression")
    ap.add_argument("--kinds", help="only these kinds, comma-separated prefixes (comparison,logic,constant,"
                    "address,mask,drop)")
    ap.add_argument("--seed", type=int, default=1, help="sampling seed (default 1)")
    ap.add_argument("--limit", type=int, default=0, help="mutations to try, sampled with the seed (0: all)")
    ap.add_argument("--per-file", type=int, default=0,
                    help="mutations to try per file, sampled with the seed, masks, addresses and comparisons "
                    "first, on distinct lines (0: all)")
    ap.add_argument("--results", help="append each verdict to this file and skip the mutations it already holds")
    ap.add_argument("--pick", help="only these mutation numbers of --list, e.g. 3,17")
    ap.add_argument("--jobs", type=int, default=2, help="build jobs (default 2)")
    ap.add_argument("--timeout", type=int, default=180, help="seconds for one test run (default 180)")
    ap.add_argument("--build-timeout", type=int, default=900, help="seconds for one mutant's build (default 900)")
    ap.add_argument("--build-dir", default=os.path.join(ROOT, "build-mutants"))
    ap.add_argument("--filter", default=DEFAULT_FILTER, help="gtest filter of the tests to run")
    ap.add_argument("--rom-tests", action="store_true", help="also run the public test ROMs of boards")
    ap.add_argument("--list", action="store_true", help="list the mutations and stop")
    ap.add_argument("--report", help="also write the results to this file")
    args = ap.parse_args()

    files = sorted({os.path.relpath(p, ROOT) for g in args.files for p in glob.glob(os.path.join(ROOT, g))})
    if not files:
        sys.exit("no source files match %s" % args.files)
    build_dir = os.path.abspath(args.build_dir)
    muts = enumerate_mutations(files, parse_ranges(args.lines or []), args.grep)
    old_keys = {}
    for i, m in enumerate(muts):
        m["id"] = i
        old_keys[old_key(m)] = old_keys.get(old_key(m), 0) + 1
    for m in muts:
        m["old_key_unique"] = old_keys[old_key(m)] == 1
    if args.kinds:
        kinds = tuple(args.kinds.split(","))
        muts = [m for m in muts if m["kind"].startswith(kinds)]
    if args.pick:
        wanted = {int(x) for x in args.pick.split(",")}
        muts = [m for m in muts if m["id"] in wanted]
    if args.per_file:
        muts = sample_per_file(muts, args.per_file, random.Random(args.seed))
    if args.limit and args.limit < len(muts):
        muts = sorted(random.Random(args.seed).sample(muts, args.limit), key=lambda m: m["id"])
    for m in muts:
        m["key"] = mutation_key(m)
    if args.list:
        for m in muts:
            print("#%d %s:%d:%d [%s] %s" % (m["id"], m["file"], m["line"], m["col"], m["kind"], m["change"]))
        print("%d mutations" % len(muts))
        return 0

    os.makedirs(build_dir, exist_ok=True)
    lock = open(os.path.join(build_dir, "mutation_sweep.lock"), "w")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        sys.exit("another sweep is running in %s" % build_dir)
    tree = Tree(build_dir)
    tree.recover()

    def interrupted(signum, _frame):
        raise KeyboardInterrupt("signal %d" % signum)

    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, interrupted)

    started = time.time()
    configure(build_dir)
    suites = [(p, args.filter) for p in UNIT_PROGRAMS] + ([(ROM_PROGRAM, ROM_FILTER)] if args.rom_tests else [])
    targets = list(dict.fromkeys(t for t, _ in suites))
    print("baseline build of %s in %s" % (" ".join(targets), build_dir), flush=True)
    code, out = build(build_dir, targets, args.jobs, None, cache=True)  # a first build may take long
    if code != 0:
        sys.exit("the unmutated tree does not build:\n" + out[-3000:])
    programs = [(test_program(build_dir, t), f) for t, f in suites]
    code, failed = run_tests(programs, args.timeout)
    if code != 0:
        sys.exit("the unmutated tree fails its tests (%s); nothing to measure" % (failed or "time-out"))

    done = read_results(args.results)
    for m in muts:
        r = earlier_result(done, m)
        if r is not None:
            done[m["key"]] = r
    todo = [m for m in muts if m["key"] not in done]
    if len(todo) < len(muts):
        print("%d of %d mutations already in %s" % (len(muts) - len(todo), len(muts), args.results), flush=True)
    try:
        for n, m in enumerate(todo, 1):
            t0 = time.time()
            tree.apply(m["file"], m["line"], m["text"])
            try:
                code, out = build(build_dir, targets, args.jobs, args.build_timeout, cache=False)
                if code != 0:
                    verdict, why = "no build", "time-out" if code is None else "compile error"
                else:
                    code, failed = run_tests(programs, args.timeout)
                    if code == 0:
                        verdict, why = "survived", ""
                    else:
                        verdict, why = "caught", failed or ("time-out" if code is None else "exit %d" % code)
            finally:
                tree.restore()
                forget_object(build_dir, m["file"])
            result = {k: m[k] for k in ("key", "id", "file", "line", "col", "kind", "change")}
            result.update(original=m["original"].strip(), verdict=verdict, why=why,
                          seconds=round(time.time() - t0, 1))
            done[m["key"]] = result
            if args.results:
                append_result(args.results, result)
            print("[%d/%d] %-8s %s:%d:%d [%s] %s  %s (%.0fs)" % (
                n, len(todo), verdict, m["file"], m["line"], m["col"], m["kind"], m["change"], why, result["seconds"]),
                flush=True)
        # Leave the build folder matching the tree again (after a stop the
        # mutated object is gone, so the next build recompiles it anyway).
        build(build_dir, targets, args.jobs, None, cache=True)
    except KeyboardInterrupt:
        print("\ninterrupted; the tree is restored", file=sys.stderr)
    finally:
        tree.restore()

    results = {"caught": [], "survived": [], "no build": []}
    for m in muts:
        if m["key"] in done:
            results[done[m["key"]]["verdict"]].append(done[m["key"]])
    tried = [r for v in results.values() for r in v]
    seconds = sorted(r["seconds"] for r in tried)
    lines = ["", "files: %s" % " ".join(files), "seed %d, %d of %d mutations tried" % (
        args.seed, len(tried), len(muts)),
        "caught %d, survived %d, did not build %d" % (
            len(results["caught"]), len(results["survived"]), len(results["no build"])),
        "this run %.0f s; per mutation %.1f s mean, %.1f s median, %.1f s longest, %.0f s in all" % (
            time.time() - started, sum(seconds) / len(seconds) if seconds else 0,
            seconds[len(seconds) // 2] if seconds else 0, seconds[-1] if seconds else 0, sum(seconds))]
    per_file = {}
    for r in tried:
        c = per_file.setdefault(r["file"], [0, 0])
        c[0] += 1
        c[1] += r["verdict"] == "caught"
    lines += ["  %-34s %3d tried, %3d caught" % (f, c[0], c[1]) for f, c in sorted(per_file.items())]
    if results["survived"]:
        lines.append("survivors:")
        for m in results["survived"]:
            lines.append("  #%d %s:%d:%d [%s] %s\n      %s" % (
                m["id"], m["file"], m["line"], m["col"], m["kind"], m["change"], m["original"]))
    text = "\n".join(lines)
    print(text)
    if args.report:
        write_atomically(args.report, text + "\n")
    return 1 if results["survived"] else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit("interrupted")
