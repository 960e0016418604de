#!/usr/bin/env bash
# Installs every Debian package the project builds, runs and tests with.
# Idempotent: does nothing (and says nothing) when everything is present.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libqt6printsupport6 libqt6svg6
  qt6-charts-dev libqt6opengl6-dev
  qt6-translations-l10n
  libgl-dev
  libsqlite3-dev sqlite3
  postgresql libpq-dev
  libsodium-dev
  libgsf-1-dev
  zlib1g-dev
  fonts-wqy-zenhei fonts-arphic-uming fonts-arphic-ukai
  libgtest-dev libgmock-dev
  libbenchmark-dev
  xvfb xauth x11-utils xdotool imagemagick
  poppler-utils
  libqrencode-dev zbar-tools
  cups cups-client cups-ipp-utils printer-driver-cups-pdf libcups2-dev
  strace
  dpkg-dev lintian
  python3 python3-xlrd
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
