#!/bin/sh
# Configures and builds build/ (pass extra CMake options as arguments).
set -e
cd "$(dirname "$0")/.."
: "${CCACHE_DIR:=$(cd .. && pwd)/.ccache-boltrunner}"
export CCACHE_DIR
JOBS=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja "$@"
cmake --build build -j "$JOBS"
