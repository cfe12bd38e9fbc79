#!/usr/bin/env bash
# Sets up this machine, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup-debian.sh
tools/build.sh
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" "$@"
../tools/fuzz.sh
