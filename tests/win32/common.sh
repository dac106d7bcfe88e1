# Sourced by the win32 test scripts: the Wine environment that scripts/lib/win32.sh sets up,
# and a byte-for-byte comparison that names the first differing byte.
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../../scripts/lib/win32.sh
source "$repo_root/scripts/lib/win32.sh"
win32_env

need_tool() {
    command -v "$1" >/dev/null || { echo "FAIL: $1 not found; scripts/test installs it" >&2; exit 1; }
}

need_file() {
    [ -f "$1" ] || { echo "FAIL: $1 does not exist; scripts/test builds it" >&2; exit 1; }
}

# same_bytes WHAT NATIVE_FILE WINDOWS_FILE: 0 if identical, else prints the first differing
# byte (offset from 0) with both bytes and the lines around it, and returns 1.
same_bytes() {
    local what=$1 native=$2 windows=$3
    if [ ! -e "$native" ] || [ ! -e "$windows" ]; then
        [ -e "$native" ] || echo "FAIL: $what: the native run wrote no $native"
        [ -e "$windows" ] || echo "FAIL: $what: the Windows run wrote no $windows"
        return 1
    fi
    local report
    if report=$(cmp -- "$native" "$windows" 2>&1); then
        return 0
    fi
    local offset
    offset=$(cmp -l -- "$native" "$windows" 2>/dev/null | awk 'NR == 1 {print $1 - 1}')
    if [ -z "$offset" ]; then
        # cmp -l lists no differing byte when one file is a prefix of the other.
        offset=$(( $(stat -c %s "$native") < $(stat -c %s "$windows") ? $(stat -c %s "$native") : $(stat -c %s "$windows") ))
    fi
    echo "FAIL: $what differs at byte offset $offset ($report)"
    echo "  native  ($native), $(stat -c %s "$native") bytes, from offset $offset:"
    od -An -c -j "$offset" -N 32 -- "$native" | sed 's/^/    /'
    echo "  windows ($windows), $(stat -c %s "$windows") bytes, from offset $offset:"
    od -An -c -j "$offset" -N 32 -- "$windows" | sed 's/^/    /'
    return 1
}
