#!/bin/sh
# Installs the Debian packages the build needs, but only those that are missing.
set -eu

packages="cmake ninja-build g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libcairo2-dev libboost-dev librecad-data
    libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-liberation locales libc-bin"
packages="$packages fonts-droid-fallback"  # CJK glyphs for faces that lack them (Apache 2.0)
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

# Another package manager (an unattended upgrade, a second shell) may hold apt's or dpkg's lock
# for a while: wait for it, saying so once, up to DL_APT_LOCK_WAIT seconds (15 minutes), trying
# again every DL_APT_LOCK_POLL seconds (5; whole seconds). Any other failure ends the script at
# once.
lock_wait_seconds=${DL_APT_LOCK_WAIT:-900}
lock_poll_seconds=${DL_APT_LOCK_POLL:-5}
# Each try counts as a second at least, so that the wait ends whatever the interval.
lock_step=$((lock_poll_seconds > 0 ? lock_poll_seconds : 1))
apt_get() {
    errors=$(mktemp)
    waited=0
    while ! $sudo env DEBIAN_FRONTEND=noninteractive apt-get -q "$@" 2>"$errors"; do
        if ! grep -q -e "Could not get lock" -e "Unable to acquire the dpkg frontend lock" \
            -e "Unable to lock" "$errors" || [ "$waited" -ge "$lock_wait_seconds" ]; then
            cat "$errors" >&2
            rm -f "$errors"
            exit 1
        fi
        if [ "$waited" -eq 0 ]; then
            echo "Waiting for another package manager to let go of its lock..." >&2
        fi
        sleep "$lock_poll_seconds"
        waited=$((waited + lock_step))
    done
    cat "$errors" >&2
    rm -f "$errors"
}
apt_get update
# shellcheck disable=SC2086
apt_get install -y $missing
