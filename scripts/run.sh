#!/bin/sh
# Installs what is missing, builds the game with native code translated from
# your cartridge image, and runs it: ./scripts/run.sh path/to/boltrunner.nes [options]
set -e
if [ $# -lt 1 ] || [ ! -f "$1" ]; then
    echo "usage: $0 path/to/boltrunner.nes [options]" >&2
    exit 2
fi
ROM=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
cd "$(dirname "$0")/.."
./scripts/deps.sh
# The programs and their assets only; ./scripts/test.sh builds the rest.
BUILD_TARGETS="boltrunner cycrun cyc_launcher_assets" ./scripts/build.sh -DBOLTRUNNER_ROM="$ROM"
exec ./build/boltrunner "$ROM" "$@"
