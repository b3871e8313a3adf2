#!/bin/sh
# Installs the build's Debian packages that are missing (run as root).
set -e
PKGS="build-essential cmake ninja-build ccache cc65 libgtest-dev googletest libsdl2-dev libimgui-dev libssl-dev openssl nlohmann-json3-dev python3 xvfb iproute2 zlib1g-dev zip unzip libfreetype-dev libharfbuzz-dev libfontconfig-dev fonts-noto-color-emoji fonts-lato fonts-noto-cjk fonts-noto-core zenity xdotool libstb-dev"
missing=""
for p in $PKGS; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    echo "installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq $missing
fi
