# Sourced by the scripts: installs the Debian packages that are missing, when
# running as root; otherwise names them and stops.
# ombrisk_need [--no-install-recommends] PACKAGE...: installs those missing
# (the option: without the packages they only recommend).
ombrisk_need() {
    local missing=() options=()
    local pkg
    if [ "${1:-}" = "--no-install-recommends" ]; then
        options+=("$1")
        shift
    fi
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing packages: ${missing[*]} (install them, or run this as root)" >&2
        exit 1
    fi
    echo "installing: ${missing[*]}"
    # 32-bit Windows programs run under Debian's i386 Wine.
    case " ${missing[*]}" in
        *:i386*)
            dpkg --print-foreign-architectures | grep -qx i386 || { dpkg --add-architecture i386; OMBRISK_APT_UPDATED=; }
            ;;
    esac
    if [ -z "${OMBRISK_APT_UPDATED:-}" ]; then
        apt-get update -qq
        OMBRISK_APT_UPDATED=1
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${options[@]}" "${missing[@]}" >/dev/null
}

# Creates the Wine prefix once (about ten seconds), so that no test pays for it.
ombrisk_wine_ready() {
    export WINEDEBUG=-all
    # Wine keeps its prefix under HOME, which a bare CI environment may lack.
    if [ -z "${HOME:-}" ]; then
        HOME=$(getent passwd "$(id -u)" | cut -d: -f6)
        export HOME
    fi
    wine wineboot --init >/dev/null 2>&1
    wineserver -w
    # One server for all the Windows programs, up until the script ends: each
    # would otherwise start its own, which takes seconds on a busy machine,
    # and programs started together can race to start it and fail.
    wineserver -p
    trap 'wineserver -k 2>/dev/null || true' EXIT
    # Its helper processes too, started here with no pipe of a test's open:
    # started by a test program they would hold its output open, and CTest,
    # listing its tests, would wait for them as long as the server lives.
    wine wineboot >/dev/null 2>&1 </dev/null
}
