# Shared set-up for run.sh and test.sh: installs missing Debian packages, then
# configures (once) and builds into build/. Sourced, not run.

PELKO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# PELKO_BUILD picks another build folder, PELKO_CMAKE_OPTIONS adds options at its first
# configure (for example -DPELKO_SANITIZE=ON).
PELKO_BUILD="${PELKO_BUILD:-$PELKO_ROOT/build}"
# ccache shares results between clones: paths under the root are hashed relative to it, the
# working folder is not hashed, and the debug info names sources relative to the root
# (-fdebug-prefix-map in CMakeLists.txt), so a hit from another clone stays correct.
export CCACHE_BASEDIR="$PELKO_ROOT"
export CCACHE_NOHASHDIR=1
PELKO_CMAKE_OPTIONS=(${PELKO_CMAKE_OPTIONS:-})

PELKO_PACKAGES=(
    cmake g++ ninja-build pkg-config ccache dbus-daemon
    qt6-base-dev qcoro-qt6-dev
    qt6-declarative-dev qt6-declarative-private-dev qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
    qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-templates
    qml6-module-qtquick-controls qml6-module-qtquick-layouts qml6-module-qtquick-dialogs
    qml6-module-qt-labs-folderlistmodel qml6-module-qtquick-shapes
    fonts-material-design-icons-iconfont fonts-inter
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
    ffmpeg libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libpng-dev libjpeg-dev
    parallel openssh-server openssh-client
    libarchive-dev libsodium-dev
    libx11-dev libxcb1-dev xvfb
    libwayland-dev libwayland-bin wayland-protocols qt6-wayland sway wtype weston grim
    desktop-file-utils appstream dpkg-dev
    exfat-fuse exfatprogs fuse3
)

pelko_install_packages() {
    # One query for all: a package dpkg has never heard of prints no line.
    local -A installed=()
    local name status
    while read -r name status; do
        [ "$status" = 'install ok installed' ] && installed[$name]=1
    done < <(dpkg-query -W -f='${Package} ${Status}\n' "${PELKO_PACKAGES[@]}" 2>/dev/null || true)
    local missing=()
    local package
    for package in "${PELKO_PACKAGES[@]}"; do
        [ -n "${installed[$package]:-}" ] || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local privileged=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "Missing packages: ${missing[*]}. Install them as root (apt-get install ${missing[*]})." >&2
            return 1
        fi
        privileged=(sudo)
    fi
    echo "Installing missing packages: ${missing[*]}" >&2
    "${privileged[@]}" apt-get update -q >&2
    DEBIAN_FRONTEND=noninteractive "${privileged[@]}" apt-get install -y -q --no-install-recommends \
        "${missing[@]}" >&2
}

pelko_build() {
    # Ninja, because with Makefiles Qt's metatype extraction runs on every build and drags
    # the QML cache and every link after it. The generator of a folder cannot change in
    # place: an older Makefile build is moved aside.
    if [ -f "$PELKO_BUILD/CMakeCache.txt" ] &&
        ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$PELKO_BUILD/CMakeCache.txt"; then
        local aside="$PELKO_BUILD.makefiles"
        rm -rf "$aside"
        mv "$PELKO_BUILD" "$aside"
        echo "Moved the Makefile build to $aside; building again with Ninja." >&2
    fi
    if [ ! -f "$PELKO_BUILD/CMakeCache.txt" ]; then
        cmake -S "$PELKO_ROOT" -B "$PELKO_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "${PELKO_CMAKE_OPTIONS[@]}" >&2
    fi
    cmake --build "$PELKO_BUILD" >&2
}
