#!/usr/bin/env bash
# Sets up this machine, builds and starts the editor.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup-debian.sh
tools/build.sh
exec build/vardex "$@"
