#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
# Idempotent: prints nothing and touches nothing when every package is present.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config ccache
    libavutil-dev libavcodec-dev libavformat-dev libavfilter-dev libavdevice-dev
    libswscale-dev libswresample-dev
    ffmpeg
    libgtest-dev libgmock-dev nlohmann-json3-dev
    python3 gdb clang libclang-rt-14-dev
    openssl
    libsdl2-dev libsdl2-mixer-dev libass-dev
    qt6-base-dev qt6-image-formats-plugins libgl1-mesa-dev xvfb xauth libxtst6 libx11-6 xdotool x11-utils
    qt6-tools-dev qt6-tools-dev-tools libqt6opengl6-dev designer-qt6 clang-14 clang-format-14 clang-tidy-14 doxygen
    fonts-dejavu-core
    pulseaudio
    dbus-daemon dbus-bin playerctl
    libgstrtspserver-1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
    locales
    libdvdread-dev dvdauthor genisoimage lsdvd
    ffmpegthumbnailer
)

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

# A locale whose decimal separator is a comma, so number formatting is tested against it.
have_comma_locale() { locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; }
make_comma_locale() {
    have_comma_locale || $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1 ||
        echo "install-deps: could not generate the de_DE.UTF-8 locale" >&2
}

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    make_comma_locale
    exit 0
fi

echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq >/dev/null
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
make_comma_locale
