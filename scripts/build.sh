#!/bin/sh
# Configures and builds build/ (pass extra CMake options as arguments).
# BUILD_TARGETS="a b" builds only those targets; without it, everything.
set -e
cd "$(dirname "$0")/.."
: "${CCACHE_DIR:=$(cd .. && pwd)/.ccache-boltrunner}"
# Paths below the checkout hash alike wherever it is cloned.
: "${CCACHE_BASEDIR:=$(pwd)}"
# With -g the working folder is hashed too unless hash_dir is off; the
# debug info maps the checkout to "." (CMakeLists.txt), so it is safe.
: "${CCACHE_NOHASHDIR:=1}"
export CCACHE_DIR CCACHE_BASEDIR CCACHE_NOHASHDIR
JOBS=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja "$@"
if [ -n "$BUILD_TARGETS" ]; then
    # shellcheck disable=SC2086
    cmake --build build -j "$JOBS" --target $BUILD_TARGETS
else
    cmake --build build -j "$JOBS"
fi
