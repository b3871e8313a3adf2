#!/bin/sh
# Installs what is missing, builds, and runs the game with the given arguments
# (the first is the path to your cartridge image).
set -e
cd "$(dirname "$0")/.."
./scripts/deps.sh
./scripts/build.sh
exec ./build/boltrunner "$@"
