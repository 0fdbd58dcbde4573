# Debian packages the project needs, and a helper that installs the missing ones.
# Sourced by run.sh and test.sh.

# To build and run the program.
BUILD_PACKAGES=(
    cmake ninja-build g++ pkgconf
    qt6-base-dev qt6-translations-l10n libcups2-dev libxcb1-dev
    # Whether a Wayland compositor frames the windows: Qt's public Wayland API.
    qt6-wayland-dev
    # The printout's PDF: cairo, in the fonts Qt chose (fontconfig, FreeType).
    libcairo2-dev libfontconfig-dev libfreetype-dev
    fonts-dejavu-core
)

# To make the Debian package (tools/package.sh): dpkg-shlibdeps, and file,
# with which CPack finds the binaries to give it.
PACKAGE_PACKAGES=(dpkg-dev file)

# To build and run every test.
TEST_PACKAGES=(
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    clang-format binutils
    python3 python3-pil
    xvfb xauth openbox xfwm4 xfconf mutter kwin-x11 xdotool x11-utils x11-xkb-utils x11-xserver-utils
    imagemagick wmctrl
    libxcb1-dev libxcb-damage0-dev libxcb-xtest0-dev
    cups cups-client cups-bsd printer-driver-cups-pdf poppler-utils procps
    cups-ipp-utils cups-filters strace
    # The fonts of a usual desktop, which the printing tests print every
    # script in (and read back).
    fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji fonts-urw-base35 fonts-droid-fallback
    at-spi2-core dbus-daemon gir1.2-atspi-2.0 python3-gi
    qt6ct qt6-gtk-platformtheme gnome-themes-extra
    # Input methods: IBus and fcitx5, each with Chinese, Korean, Japanese,
    # Hindi (m17n's itrans) and Vietnamese (unikey) engines; keycodes sent
    # through XTEST and layouts read with libxkbcommon.
    ibus ibus-libpinyin ibus-hangul ibus-kkc ibus-m17n m17n-db ibus-unikey
    fcitx5 fcitx5-frontend-qt6 fcitx5-chinese-addons fcitx5-hangul fcitx5-kkc fcitx5-m17n
    fcitx5-unikey dbus-bin libxtst6 libxkbcommon0 xkb-data
    desktop-file-utils appstream lintian dpkg-dev
    devscripts patchelf
    hicolor-icon-theme gtk-update-icon-cache gir1.2-gtk-3.0 gir1.2-gdkpixbuf-2.0 librsvg2-common
    # A screen reader: its session bus is dbus-user-session's, never dbus-x11's.
    dbus-user-session orca
    # A headless Wayland session: the compositor, its X server, a seat's
    # keyboard and pointer, typing, screenshots; Qt's Wayland platform; a
    # launcher's activation token (built from the protocol's description).
    sway xwayland x11-xserver-utils wayvnc wtype grim qt6-wayland
    libwayland-dev wayland-protocols
    # Compositors that frame no window: weston (headless) and mutter (in a
    # window of a private X server, on a session bus of its own).
    weston dbus-daemon fontconfig
    # The fonts most desktops have, with which a test checks the windows as
    # their users see them (every other test sees DejaVu alone).
    fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji fonts-urw-base35 fonts-droid-fallback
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
