#!/usr/bin/env bash
# Installs what Korlin4 needs to build and test on Debian 12. Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcairo2-dev libpango1.0-dev libx11-dev libxext-dev libx11-xcb-dev libxcb-shm0-dev libsndfile1-dev libtinyxml-dev
  libmsgpack-dev fonts-roboto fonts-dejavu-core locales
  # Names in other scripts draw through the system's fonts: the tests draw Japanese and Devanagari ones (Arabic comes
  # with DejaVu Sans). Small fonts: VL Gothic (2 MB) rather than Noto CJK (56 MB), Lohit Devanagari (80 KB).
  fonts-vlgothic fonts-lohit-deva
  libfftw3-dev libebur128-dev libsoxr-dev xvfb xauth xdotool
  ardour sox x11-utils imagemagick python3
  zenity valgrind openbox xclip
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests check that numbers are written and read the same whatever the process locale; they need one locale
# whose decimal separator is a comma.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo_cmd[@]}" locale-gen >/dev/null
fi
