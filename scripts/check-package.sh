#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian, installs it on this machine, starts the
# installed zeph under Xvfb with a fresh home folder, makes the demo database through the first
# start's offer, logs in as ADMIN, opens a window that needs a right, takes screenshots, then
# removes the package and checks that its files are gone. Needs root (it installs a package).
#
#   bash scripts/check-package.sh [SHOTS_DIR]      screenshots go to SHOTS_DIR (default build/package-check)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEPH_BUILD_DIR:-$root/build}
shots=${1:-$build/package-check}
lock=${ZEPH_BUILD_LOCK:-/tmp/zeph-build.lock}
[ "$(id -u)" = 0 ] || { echo "check-package: run as root (it installs the package)" >&2; exit 1; }

bash "$root/scripts/install-deps.sh"
flock "$lock" bash "$root/scripts/build.sh" --target zeph zephctl zeph_package_files
rm -f "$build"/zeph_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/zeph_*.deb)
echo "package: $deb"
dpkg-deb --field "$deb" Depends | sed 's/^/  Depends: /'

echo "lintian:"
lintian --pedantic --display-info "$deb" 2>&1 | sed 's/^/  /' || true

if dpkg-query -W -f='${Status}' zeph 2>/dev/null | grep -q "install ok installed"; then
  dpkg -r zeph >/dev/null
fi
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "$deb" >/dev/null
installed=$(dpkg -L zeph)
for f in /usr/bin/zeph /usr/bin/zephctl /usr/share/applications/zeph.desktop \
  /usr/share/icons/hicolor/scalable/apps/zeph.svg /usr/share/icons/hicolor/48x48/apps/zeph.png \
  /usr/share/man/man1/zeph.1.gz /usr/share/man/man1/zephctl.1.gz \
  /usr/share/bash-completion/completions/zephctl; do
  [ -e "$f" ] || { echo "FAIL: $f is not installed" >&2; exit 1; }
done
gzip -t /usr/share/man/man1/zeph.1.gz /usr/share/man/man1/zephctl.1.gz

work=$(mktemp -d)
xvfb_pid=""
zeph_pid=""
cleanup() {
  [ -n "$zeph_pid" ] && kill "$zeph_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
home="$work/home"
mkdir -p "$home" "$shots"

# A display of our own.
display=""
for n in $(seq 90 120); do
  if [ ! -e /tmp/.X11-unix/X$n ] && [ ! -e /tmp/.X$n-lock ]; then display=:$n; break; fi
done
[ -n "$display" ] || { echo "FAIL: no free display" >&2; exit 1; }
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

wait_window() { # NAME [SECONDS]: the id of the first visible window whose title holds NAME
  local id
  for _ in $(seq $((${2:-20} * 5))); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.2
  done
  echo "FAIL: no window \"$1\"" >&2
  return 1
}
shot() { import -window root "$shots/$1.png"; echo "  screenshot $shots/$1.png"; }

# The installed program, as the menu starts it: a fresh home, no settings of ours.
env -i HOME="$home" DISPLAY="$display" PATH=/usr/bin:/bin LANG=C.UTF-8 /usr/bin/zeph \
  >"$work/zeph.out" 2>&1 &
zeph_pid=$!

offer=$(wait_window "ZEPH设备（按台套）租赁管理系统")
sleep 1
shot 1-first-start
# 新建演示数据库 is the default button.
xdotool windowfocus --sync "$offer" key --clearmodifiers Return
for _ in $(seq 300); do [ -f "$home/.local/share/zeph/MainData.mdb" ] && break; sleep 0.2; done
[ -f "$home/.local/share/zeph/MainData.mdb" ] || { echo "FAIL: no database in ~/.local/share/zeph" >&2; exit 1; }

# The main window's caption has ASCII parentheses, which xdotool would read as a pattern's.
main=$(wait_window "租赁管理系统")
sleep 1
xdotool windowfocus --sync "$main"
# The user name box has the focus with its text selected: typing replaces it; Enter goes on to
# the password, Enter there logs in.
xdotool type --delay 50 "ADMIN"
xdotool key Return
xdotool type --delay 50 "admin123"
xdotool key Return
sleep 2
shot 2-logged-in
# 设备维护 needs a right: its window opens only after the login.
xdotool key --clearmodifiers alt+s
sleep 0.5
xdotool key e
equipment=$(wait_window "设备资料维护" 20)
sleep 1
shot 3-equipment-window
xdotool windowfocus --sync "$equipment" key Escape
sleep 0.5
xdotool windowfocus --sync "$main"
xdotool key --clearmodifiers alt+s
sleep 0.5
xdotool key h
wait_window "技术支持" 10 >/dev/null
sleep 1
shot 4-support
kill "$zeph_pid"
wait "$zeph_pid" 2>/dev/null || true
zeph_pid=""
echo "ok: installed zeph made the demo database, logged in as ADMIN, opened its windows"

# zephctl of the package finds the same data without DIR.
n=$(env -i HOME="$home" PATH=/usr/bin:/bin /usr/bin/zephctl sql "select count(*) from 用户权限表" | tail -1)
[ "$n" = 2 ] || { echo "FAIL: zephctl without DIR read $n users" >&2; exit 1; }

dpkg -r zeph >/dev/null
left=0
while IFS= read -r f; do
  [ -f "$f" ] && { echo "FAIL: $f is still there after dpkg -r" >&2; left=1; }
done <<<"$installed"
[ $left = 0 ] || exit 1
echo "ok: dpkg -r removed every file of the package"
