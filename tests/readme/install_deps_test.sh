#!/bin/sh
# The set-up script with stand-ins for dpkg-query, id, apt-get and sudo:
# what it says and does for root and for anyone else, with and without
# missing packages, with and without sudo.
#   install_deps_test.sh PATH-TO-install-deps.sh
set -u
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tools="$work/tools"
mkdir -p "$tools"
for t in cat basename tr wc; do ln -s "$(command -v "$t")" "$tools/$t"; done
cat >"$tools/dpkg-query" <<'STUB'
#!/bin/sh
# -W -f=FORMAT PACKAGE: not installed when named in $MISSING
for p in $MISSING; do [ "$p" = "$3" ] && { echo "unknown ok not-installed"; exit 0; }; done
echo "install ok installed"
STUB
cat >"$tools/id" <<'STUB'
#!/bin/sh
echo "$UID_IS"
STUB
cat >"$tools/apt-get" <<'STUB'
#!/bin/sh
echo "apt-get $*" >>"$LOG"
STUB
printf '#!/bin/sh\nexit 0\n' >"$tools/sudo"
chmod +x "$tools"/*
failed=0

# case: name, uid, sudo there (yes/no), missing packages, exit status, what
# standard error holds, the apt-get calls made
check() {
  name=$1 uid=$2 sudo=$3 missing=$4 want_rc=$5 want_err=$6 want_log=$7
  if [ "$sudo" = yes ]; then chmod +x "$tools/sudo"; else chmod -x "$tools/sudo"; fi
  : >"$work/log"
  MISSING=$missing UID_IS=$uid LOG="$work/log" PATH="$tools" /bin/sh "$script" >"$work/out" 2>"$work/err"
  rc=$?
  err=$(cat "$work/err")
  log=$(cat "$work/log")
  if [ "$rc" != "$want_rc" ] || [ "$err" != "$want_err" ] || [ "$log" != "$want_log" ]; then
    failed=1
    echo "FAILED: $name"
    echo "  exit status $rc, wanted $want_rc"
    echo "  standard error:"; sed 's/^/    | /' "$work/err"
    echo "  wanted:"; printf '%s\n' "$want_err" | sed 's/^/    | /'
    echo "  apt-get calls:"; sed 's/^/    | /' "$work/log"
    echo "  wanted:"; printf '%s\n' "$want_log" | sed 's/^/    | /'
  else
    echo "ok: $name"
  fi
}

check "nothing missing, not root" 1000 yes "" 0 "" ""
check "nothing missing, root" 0 yes "" 0 "" ""
check "missing, root: installed" 0 yes "klayout chromium" 0 "" \
"apt-get update -qq
apt-get install -y -qq klayout chromium"
check "missing, not root, sudo: the sudo line, and a failure" 1000 yes "libgtest-dev" 1 \
"install-deps.sh: these Debian packages are missing: libgtest-dev
Install them as root, then run the command again:
    sudo apt-get update && sudo apt-get install -y libgtest-dev" ""
check "missing, not root, no sudo: the su line" 1000 no "cmake libgtest-dev" 1 \
"install-deps.sh: these Debian packages are missing: cmake libgtest-dev
Install them as root, then run the command again:
    su -c 'apt-get update && apt-get install -y cmake libgtest-dev'" ""

# Every package of the list is one the machine's package lists know.
if command -v apt-cache >/dev/null 2>&1 && [ -n "$(apt-cache policy cmake 2>/dev/null)" ]; then
  for p in $(/bin/sh "$script" --list); do
    if ! apt-cache show "$p" >/dev/null 2>&1; then
      failed=1
      echo "FAILED: $p is in the list but no Debian package"
    fi
  done
fi
exit "$failed"
