#!/usr/bin/env bash
# Installs zeph's desktop entry and icon for the current user (no root needed). The entry names
# the program where it is now, with its data beside it; the icon is copied into the user's icon
# theme, so the entry does not depend on the source folder. After moving the folder, run this
# again: the entry then names the new place.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEPH_BUILD_DIR:-$root/build}
prog="$build/bin/zeph"
if [ ! -x "$prog" ]; then
  echo "install-desktop: $prog is not built yet (bash scripts/build.sh)" >&2
  exit 1
fi
data=${XDG_DATA_HOME:-$HOME/.local/share}
icons="$root/src/core/icons"
for size in 16 24 32 48 64 128 256; do
  install -Dm644 "$icons/zeph-$size.png" "$data/icons/hicolor/${size}x${size}/apps/zeph.png"
done
install -Dm644 "$icons/zeph.svg" "$data/icons/hicolor/scalable/apps/zeph.svg"
# Exec= quotes the path (a folder name may hold blanks); inside the quotes ", `, $ and \ take a
# backslash, and the entry's own escaping doubles every backslash.
quoted=$(printf '%s' "$prog" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g')
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
while IFS= read -r line; do
  case "$line" in
    Exec=*) printf 'Exec="%s"\n' "$quoted" ;;
    Icon=*) printf 'Icon=zeph\n' ;;
    *) printf '%s\n' "$line" ;;
  esac
done < "$root/app/zeph.desktop.in" > "$tmp"
install -Dm644 "$tmp" "$data/applications/zeph.desktop"
command -v update-desktop-database >/dev/null && update-desktop-database -q "$data/applications" 2>/dev/null || true
echo "$data/applications/zeph.desktop"
