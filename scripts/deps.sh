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

# Cartridge database for the ROM database rows: the XML inside Debian's
# nestopia package, kept in the cache folder the build reads (cmake/RomDb.cmake).
# Only that file is taken from the package; nothing is installed or run. A
# machine without network builds with an empty table.
CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/boltrunner/nestopia"
XML="usr/share/nestopia/NstDatabase.xml"
if [ ! -s "$CACHE/$XML" ]; then
    # Extracted beside the cache and moved in whole, so an interrupted fetch
    # never leaves half a file for the build.
    rm -rf "$CACHE.part"
    mkdir -p "$CACHE.part"
    if (cd "$CACHE.part" && { apt-get download nestopia >/dev/null 2>&1 ||
                              { apt-get update -qq && apt-get download nestopia; }; }) &&
       dpkg-deb --fsys-tarfile "$(ls "$CACHE.part"/nestopia_*.deb | head -n 1)" |
           tar -xf - -C "$CACHE.part" "./$XML" &&
       mkdir -p "$(dirname "$CACHE/$XML")" && mv "$CACHE.part/$XML" "$CACHE/$XML"; then
        echo "cartridge database: $CACHE/$XML"
    else
        echo "warning: could not fetch the cartridge database (nestopia package); the ROM database stays empty"
    fi
    rm -rf "$CACHE.part"
fi
