# Sourced by the scripts: installs the Debian packages that are missing, when
# running as root; otherwise names them and stops.
ombrisk_need() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing packages: ${missing[*]} (install them, or run this as root)" >&2
        exit 1
    fi
    echo "installing: ${missing[*]}"
    if [ -z "${OMBRISK_APT_UPDATED:-}" ]; then
        apt-get update -qq
        OMBRISK_APT_UPDATED=1
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
