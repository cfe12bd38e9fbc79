#!/usr/bin/env bash
# Regenerates the artwork kept in the repository:
#   src/ui/SVGIcons.cpp                 the toolbar icons (tools/icons/toolbar_icons.py)
#   src/resources/icons/main_icon.ico   the application icon, from main_icon.svg
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${TMPDIR:-/tmp}/vardex-icon-tools"
python3 tools/icons/toolbar_icons.py src/ui/SVGIcons.cpp
cmake -S tools/icons -B "$build" -G Ninja >/dev/null
cmake --build "$build" >/dev/null
QT_QPA_PLATFORM=offscreen "$build/make_ico" src/resources/icons/main_icon.svg src/resources/icons/main_icon.ico
