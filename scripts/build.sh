#!/usr/bin/env bash
# Installs what is missing and builds everything into ./build. When nothing
# changed this takes about a second: the package check is one query, the
# configuration runs only for a new build folder (the build itself runs it
# again when a CMakeLists.txt changed), and ninja finds nothing to do.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build --parallel "$(nproc)" "$@"
