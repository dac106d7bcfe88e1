# Sourced by the scripts: the Debian packages the project uses, in groups that install one by
# one, so that a group that cannot be installed stops only what needs it.
#
#   group_packages GROUP     the packages of GROUP, one a line
#   install_groups GROUP...  as root, installs what is missing of each group, each on its own,
#                            waiting for the package lock; apt's own words for a group that
#                            failed are kept for group_ready. As another user, only notes what
#                            is missing.
#   group_ready GROUP...     status 0 when every package of the groups is installed; otherwise
#                            prints, for each group that is not, why, and fails
#   ensure_packages PKG...   a script's own list of packages, installed as a group is
#   require_packages PKG...  fails with the one apt-get line that installs what is missing
#
# The groups:
#   build     compilers, CMake, GoogleTest and Google Benchmark
#   tools     what the tests read outputs with (GTKWave's VCD tools, sigrok-cli, xmllint,
#             junitparser) and clang with its sanitizer and libFuzzer runtimes
#   clients   the Linux programs that drive a served board: i2c-tools, libi2c, smbus2, Go
#   python    pytest, and setuptools and pip to install the Python package offline
#   firmware  the Arduino sketches' tools and simavr
#   node      Node.js with npm and node-gyp, only where no working node and npm with the Node
#             headers are on the machine already (npm's own node-gyp builds addons with them)
#   windows   the MinGW-w64 cross compiler and 32-bit Wine (with the i386 architecture)
#   browser   cpp-httplib for serve --http, and headless Chromium with its driver and Selenium
#             for the board page's tests, and curl for the docs' look at it

apt_lock_wait=600

group_packages() {
  case "$1" in
    build) printf '%s\n' cmake make g++ libgtest-dev libgmock-dev libbenchmark-dev ;;
    tools) printf '%s\n' gtkwave sigrok-cli libxml2-utils python3-junitparser clang libclang-rt-14-dev ;;
    clients) printf '%s\n' i2c-tools libi2c-dev python3-smbus2 golang-go golang-github-d2r2-go-i2c-dev ;;
    python) printf '%s\n' python3-pytest python3-setuptools python3-pip ;;
    firmware) printf '%s\n' simavr libsimavr-dev gcc-avr avr-libc arduino-builder arduino-core-avr ;;
    node) machine_node_works || printf '%s\n' nodejs npm node-gyp ;;
    windows) printf '%s\n' g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32 ;;
    browser) printf '%s\n' libcpp-httplib-dev chromium chromium-driver python3-selenium curl ;;
    *) echo "packages.sh: no package group '$1'" >&2; return 1 ;;
  esac
}

# node_headers_dir: the prefix of the node on PATH where it holds that node's headers and build
# settings (include/node/node.h and common.gypi), which npm's bundled node-gyp takes as its
# nodedir rather than downloading them; nothing where there is none.
node_headers_dir() {
  local node prefix
  node=$(command -v node) || return 1
  prefix=$(cd "$(dirname "$(readlink -f "$node")")/.." && pwd)
  [ -f "$prefix/include/node/node.h" ] && [ -f "$prefix/include/node/common.gypi" ] && echo "$prefix"
}

# machine_node_works: a node and an npm on PATH that run, and the headers of that node.
machine_node_works() {
  node --version >/dev/null 2>&1 && npm --version >/dev/null 2>&1 && node_headers_dir >/dev/null
}

missing_packages() {
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || echo "$pkg"
  done
}

# The reasons of the groups that failed to install in this run of a script, by group.
declare -A package_group_failure=()
apt_lists_updated=0

apt_run() {
  DEBIAN_FRONTEND=noninteractive apt-get -o "DPkg::Lock::Timeout=$apt_lock_wait" "$@"
}

# install_missing GROUP PKG...: installs PKG as root; on a failure, keeps apt's output as the
# group's reason. A machine that has no package lists yet gets them once, then a second try.
install_missing() {
  local group=$1 out
  shift
  echo "installing the $group packages: $*"
  if out=$(apt_run install -y -qq --no-install-recommends "$@" 2>&1); then
    return 0
  fi
  if [ "$apt_lists_updated" -eq 0 ]; then
    apt_lists_updated=1
    apt_run update -qq >/dev/null 2>&1 || true
    out=$(apt_run install -y -qq --no-install-recommends "$@" 2>&1) && return 0
  fi
  package_group_failure[$group]="apt-get install $* failed:"$'\n'"$(grep -E '^(E|W):|Depends|Conflicts|Breaks' <<<"$out" || tail -n 5 <<<"$out")"
  echo "the $group packages did not install:" >&2
  echo "${package_group_failure[$group]}" | sed 's/^/  /' >&2
  return 1
}

# windows_architecture: wine32 is an i386 package; the machine takes that architecture first.
windows_architecture() {
  dpkg --print-foreign-architectures | grep -qx i386 && return 0
  echo "adding the i386 architecture (for wine32)"
  dpkg --add-architecture i386 && apt_run update -qq >/dev/null && apt_lists_updated=1
}

# install_group GROUP PKG...: the missing ones of PKG, as GROUP.
install_group() {
  local group=$1 missing
  shift
  # shellcheck disable=SC2207
  missing=($(missing_packages "$@"))
  [ "${#missing[@]}" -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    package_group_failure[$group]="not root; install them with: sudo apt-get install -y ${missing[*]}"
    echo "the $group packages are missing; install them with: sudo apt-get install -y ${missing[*]}" >&2
    return 1
  fi
  if [ "$group" = windows ] && ! windows_architecture; then
    package_group_failure[$group]="dpkg --add-architecture i386 failed"
    return 1
  fi
  install_missing "$group" "${missing[@]}"
}

install_groups() {
  local group status=0
  for group in "$@"; do
    # shellcheck disable=SC2046
    install_group "$group" $(group_packages "$group") || status=1
  done
  return "$status"
}

group_ready() {
  local group missing status=0
  for group in "$@"; do
    # shellcheck disable=SC2207
    missing=($(missing_packages $(group_packages "$group")))
    [ "${#missing[@]}" -eq 0 ] && continue
    status=1
    if [ -n "${package_group_failure[$group]:-}" ]; then
      echo "the $group packages are missing (${missing[*]}): ${package_group_failure[$group]}" >&2
    else
      echo "the $group packages are missing: apt-get install -y ${missing[*]}" >&2
    fi
  done
  return "$status"
}

require_packages() {
  local missing
  missing=$(missing_packages "$@" | tr '\n' ' ')
  [ -z "${missing// /}" ] && return 0
  echo "missing packages; install them with:" >&2
  echo "  apt-get install -y $missing" >&2
  return 1
}

# ensure_packages PKG...: a script's own list, installed as one group is.
ensure_packages() {
  install_group "needed" "$@"
}
