#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the application need.
# Idempotent: silent when everything is present; prints the command when it cannot run it.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config make
  zlib1g-dev
  nlohmann-json3-dev
  librtmidi-dev librtaudio-dev
  libusb-1.0-0-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libcurl4-openssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth
  jackd1
  clang-14 libclang-rt-14-dev
  libssl-dev python3 zip unzip
  lv2-dev liblilv-dev lilv-utils jalv sordi libxtst-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

cmd=(apt-get install -y --no-install-recommends "${missing[@]}")
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo apt-get update -qq
    sudo env DEBIAN_FRONTEND=noninteractive "${cmd[@]}"
    exit 0
  fi
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with:" >&2
  echo "  sudo apt-get update && sudo DEBIAN_FRONTEND=noninteractive ${cmd[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${cmd[@]}" >/tmp/orvel6-apt.log 2>&1 || { cat /tmp/orvel6-apt.log >&2; exit 1; }
