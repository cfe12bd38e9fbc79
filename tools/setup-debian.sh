#!/usr/bin/env bash
# Installs what building, running and testing Vardex needs on Debian 12.
# Idempotent: prints nothing and installs nothing when all is there.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 libgl-dev
  libgtest-dev zlib1g-dev
  # run (desktop integration, fonts, file-type icons)
  qt6-gtk-platformtheme fonts-dejavu-core shared-mime-info adwaita-icon-theme hicolor-icon-theme
  # tests: independent image tools used as oracles, a display for screenshots, the fuzzer
  xorriso genisoimage p7zip-full libarchive-tools libcdio-utils udftools diffutils
  xvfb xauth imagemagick clang libclang-rt-14-dev
  # benchmarks: peak memory
  time
)

installed=$(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null |
  awk '$2 == "ii" { print $1 }' || true)
missing=()
for p in "${packages[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup-debian.sh: run as root or install sudo" >&2; exit 1; }
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
