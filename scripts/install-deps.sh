#!/bin/sh
# Installs the Debian packages the build needs, but only those that are missing.
set -eu

packages="cmake ninja-build g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libcairo2-dev libboost-dev librecad-data
    libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-liberation locales libc-bin"
# The picture tests read the SVG and PDF files they write back into pixels.
packages="$packages librsvg2-bin poppler-utils"
# The viewer: its HTTP server, and the browser its test drives (with a JSON reader).
packages="$packages libpng-dev libcpp-httplib-dev nlohmann-json3-dev chromium"
# The fuzz targets: Clang and its fuzzer and sanitizer runtimes.
packages="$packages clang libclang-rt-14-dev"

missing=""
for package in $packages; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

echo "Installing missing packages:$missing"
if [ "$(id -u)" -eq 0 ]; then
    sudo=""
elif command -v sudo >/dev/null 2>&1; then
    sudo="sudo"
else
    echo "error: missing packages:$missing (run as root or install sudo)" >&2
    exit 1
fi
$sudo apt-get update -q
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q $missing
