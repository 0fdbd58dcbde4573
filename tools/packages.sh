# Debian packages the project needs, and a helper that installs the missing ones.
# Sourced by run.sh and test.sh.

# To build and run the program.
BUILD_PACKAGES=(
    cmake ninja-build g++ pkgconf
    qt6-base-dev qt6-translations-l10n libcups2-dev
    fonts-dejavu-core
)

# To build and run every test.
TEST_PACKAGES=(
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    clang-format binutils
    python3 python3-pil
    xvfb xauth openbox xdotool x11-utils x11-xkb-utils imagemagick wmctrl
    libxcb1-dev libxcb-damage0-dev
    cups cups-client cups-bsd printer-driver-cups-pdf poppler-utils procps
    at-spi2-core dbus-daemon gir1.2-atspi-2.0 python3-gi
    ibus ibus-libpinyin ibus-hangul
    desktop-file-utils appstream lintian dpkg-dev
)

# Installs whichever of the given packages are not installed yet; quick when all are.
ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null | grep -qx installed; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}" >&2
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}
