#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Nothing happens when everything is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libminizip-dev libjpeg-dev
  clang libclang-rt-14-dev
  python3 python3-numpy python3-scipy python3-pil
  liblzo2-dev python3-lzo
  openssl zip unzip dante-server
  sox ffmpeg libsdl2-dev imagemagick libgl1-mesa-dri libegl1 libegl-mesa0 libgl-dev
  xvfb xdotool apitrace tshark
  tesseract-ocr tesseract-ocr-eng fonts-dejavu-core libfreetype-dev python3-freetype
  libavcodec-dev libavutil-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
