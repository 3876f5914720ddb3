#!/bin/sh
# The Debian packages the project needs, in one list: building, the tests,
# the layout converter, fuzzing and the browser tests. Run as root it
# installs the ones missing; run as anyone else it names them with the exact
# command that installs them and fails, so that a build chained after it
# (`./install-deps.sh && cmake ...`) never starts half-equipped.
#
#   ./install-deps.sh          check, and install as root
#   ./install-deps.sh --list   the list, one package a line
set -eu

packages() {
  cat <<'EOF'
cmake
make
g++
libgtest-dev
libboost-dev
libtinfo-dev
ncurses-bin
nlohmann-json3-dev
libvterm-dev
tmux
librsvg2-bin
libpng-dev
gzip
klayout
gdspy-doc
gdsiiconvert
clang
libclang-rt-14-dev
chromium
EOF
}
# What each is for:
#   cmake, make, g++      the build (CMake 3.25, a C++20 compiler)
#   libgtest-dev          the tests (GoogleTest)
#   libboost-dev          the layout converter's geometry (Boost.Polygon) and
#                         the status page's web server (Boost.Beast, Asio)
#   libtinfo-dev          the terminal's line-drawing set from terminfo
#   ncurses-bin           tic, which compiles the presenter test's own entry
#   nlohmann-json3-dev    the status page's JSON
#   libvterm-dev, tmux    the terminal tests (a screen as a terminal shows it)
#   librsvg2-bin, libpng-dev
#                         the preview seen as a viewer renders it (rsvg-convert,
#                         and the picture read back)
#   gzip, klayout, gdspy-doc, gdsiiconvert
#                         the converter's tests: compressed layouts, KLayout in
#                         batch mode, and the sample layouts those two ship
#   clang, libclang-rt-14-dev
#                         the libFuzzer harnesses (clang 14 is Debian 12's)
#   chromium              the status page seen as a browser renders it

me=$(basename "$0")

if [ "${1:-}" = "--list" ]; then
  packages
  exit 0
elif [ $# -gt 0 ]; then
  echo "usage: $me [--list]" >&2
  exit 2
fi

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "$me: not a Debian system (no dpkg-query); install what these Debian packages hold:" >&2
  echo "  $(packages | tr '\n' ' ')" >&2
  echo "$me: going on; the configure step says what it does not find" >&2
  exit 0
fi

missing=""
for p in $(packages); do
  case "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)" in
    *" installed") ;;
    *) missing="$missing $p" ;;
  esac
done
missing=${missing# }

if [ -z "$missing" ]; then
  echo "$me: all $(packages | wc -l) Debian packages the project needs are installed"
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  echo "$me: installing $missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086 # one word per package
  apt-get install -y -qq $missing
  exit 0
fi

{
  echo "$me: these Debian packages are missing: $missing"
  echo "Install them as root, then run the command again:"
  if command -v sudo >/dev/null 2>&1; then
    echo "    sudo apt-get update && sudo apt-get install -y $missing"
  else
    echo "    su -c 'apt-get update && apt-get install -y $missing'"
  fi
} >&2
exit 1
