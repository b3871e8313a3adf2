#!/bin/sh
# Installs what is missing, builds, and runs every test (unit tests, our own
# 6502 programs and, when ../shared/testroms exists, the public test ROMs).
set -e
cd "$(dirname "$0")/.."
./scripts/deps.sh
./scripts/build.sh
JOBS=$(nproc 2>/dev/null || echo 2)
cd build
ctest --output-on-failure -j "$JOBS" -LE soak
