#!/usr/bin/env python3
"""The machine as the tests found it.

  clean_check.py record STATE SOURCE BUILD
  clean_check.py compare STATE SOURCE BUILD

The suite's tests run with TMPDIR set to a folder of the run's own (the
TMPDIR this script is given). "record", before the first test, empties that
folder (what an interrupted run left is named and removed) and writes a
listing of the source tree and of the program folders to STATE. "compare",
after the last test, names every entry left in the folder and every file of
the source tree or of a program folder that is new, changed or gone,
removes the folder, and exits 1 when it named any. Build trees (any folder
holding a CMakeCache.txt, and BUILD) and .git are not part of the source
tree.

The program folders are BUILD and its folders that hold a program (cycrun,
the test programs, the tools): a program keeps its settings, media paths,
saves, mods and diagnostics beside itself, so a test that runs one from
there must run a copy in its temporary folder instead. Their entries are
listed one level deep, with the folders the programs write (diagnostics,
mods, saves) in full; ctest's own Testing folder is left out.
"""
import json
import os
import shutil
import stat
import sys


def run_tmp():
    tmp = os.environ.get("TMPDIR", "")
    if not tmp or not os.path.basename(tmp.rstrip("/")).startswith("cyc_tests_"):
        sys.exit("clean_check: TMPDIR is not the suite's own temporary folder: %r" % tmp)
    return tmp


def source_listing(source, build):
    """Relative path -> [kind, size, mtime] of every entry of the source tree."""
    build = os.path.realpath(build)
    listing = {}
    for top, dirs, files in os.walk(source):
        keep = []
        for d in dirs:
            path = os.path.join(top, d)
            if d == ".git" or os.path.realpath(path) == build:
                continue
            if os.path.exists(os.path.join(path, "CMakeCache.txt")):
                continue
            keep.append(d)
            listing[os.path.relpath(path, source) + "/"] = ["dir", 0, 0]
        dirs[:] = keep
        for f in files:
            path = os.path.join(top, f)
            st = os.lstat(path)
            kind = "link" if stat.S_ISLNK(st.st_mode) else "file"
            listing[os.path.relpath(path, source)] = [kind, st.st_size, st.st_mtime_ns]
    return listing


# Folders a program makes beside itself, listed with all they hold.
PROGRAM_WRITTEN_FOLDERS = ("diagnostics", "mods", "saves")


def entry(path):
    st = os.lstat(path)
    if stat.S_ISDIR(st.st_mode):
        return ["dir", 0, 0]
    return ["link" if stat.S_ISLNK(st.st_mode) else "file", st.st_size, st.st_mtime_ns]


def program_folders(build):
    """BUILD and the folders right under it that hold an executable file."""
    folders = [build]
    for name in sorted(os.listdir(build)):
        path = os.path.join(build, name)
        if name in ("CMakeFiles", "Testing") or os.path.islink(path) or not os.path.isdir(path):
            continue
        for f in os.listdir(path):
            p = os.path.join(path, f)
            if os.path.isfile(p) and not os.path.islink(p) and os.access(p, os.X_OK):
                folders.append(path)
                break
    return folders


def program_listing(build, state):
    """Path -> [kind, size, mtime] of what lies beside the programs."""
    listing = {}
    for folder in program_folders(build):
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            if folder == build and name == "Testing":
                continue
            if os.path.samefile(folder, os.path.dirname(state)) and name.startswith(os.path.basename(state)):
                continue  # this script's own record
            kind = entry(path)
            if kind[0] == "dir":
                listing[path + "/"] = kind
                if name in PROGRAM_WRITTEN_FOLDERS:
                    for top, dirs, files in os.walk(path):
                        for n in dirs + files:
                            p = os.path.join(top, n)
                            listing[p + ("/" if os.path.isdir(p) and not os.path.islink(p) else "")] = entry(p)
            else:
                listing[path] = kind
    return listing


def compare_listings(before, after, where):
    faults = []
    for path in sorted(after.keys() - before.keys()):
        faults.append("new in %s: %s" % (where, path))
    for path in sorted(before.keys() - after.keys()):
        faults.append("gone from %s: %s" % (where, path))
    for path in sorted(before.keys() & after.keys()):
        if before[path] != after[path]:
            faults.append("changed in %s: %s" % (where, path))
    return faults


def remove_tree(path):
    def unlock(func, p, _exc):
        # A folder a test locked: give the owner its rights back and retry.
        os.chmod(os.path.dirname(p), 0o700)
        if os.path.isdir(p) and not os.path.islink(p):
            os.chmod(p, 0o700)
        func(p)

    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path, onerror=unlock)
    elif os.path.lexists(path):
        os.unlink(path)


def empty_run_tmp(tmp):
    """Names of what was in tmp; tmp is left existing and empty."""
    os.makedirs(tmp, exist_ok=True)
    names = sorted(os.listdir(tmp))
    for name in names:
        remove_tree(os.path.join(tmp, name))
    return names


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in ("record", "compare"):
        sys.exit(__doc__)
    action, state, source, build = sys.argv[1:]
    tmp = run_tmp()
    if action == "record":
        left = empty_run_tmp(tmp)
        if left:
            print("removed what an earlier run left in %s: %s" % (tmp, ", ".join(left)))
        with open(state + ".new", "w") as f:
            json.dump({"source": source_listing(source, build), "programs": program_listing(build, state)}, f)
        os.replace(state + ".new", state)
        print("recorded the source tree %s, the program folders of %s and the temporary folder %s"
              % (source, build, tmp))
        return 0

    faults = []
    for name in empty_run_tmp(tmp):
        faults.append("left in the temporary folder: %s" % os.path.join(tmp, name))
    os.rmdir(tmp)
    try:
        with open(state) as f:
            before = json.load(f)
    except OSError:
        sys.exit("clean_check: no record of the source tree at %s (the check before the suite did not run)" % state)
    faults += compare_listings(before["source"], source_listing(source, build), "the source tree")
    faults += compare_listings(before["programs"], program_listing(build, state), "a program folder")
    os.unlink(state)
    for line in faults:
        print(line)
    if faults:
        print("%d entries left behind or changed by the tests (the temporary ones are removed now)" % len(faults))
        return 1
    print("the source tree, the program folders and the temporary folder are as the tests found them")
    return 0


if __name__ == "__main__":
    sys.exit(main())
