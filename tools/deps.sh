#!/usr/bin/env bash
# Installs the Debian packages the build, the tests (dbus-daemon: a private session bus for the notification
# tests), the local server, the window and its screenshots need, when missing.
set -euo pipefail
PKGS=(build-essential cmake pkg-config ca-certificates openssl
      libcurl4-openssl-dev nlohmann-json3-dev libsimdjson-dev libcpp-httplib-dev libssl-dev
      libsoci-dev libboost-dev libsqlite3-dev libpq-dev libcli11-dev libspdlog-dev
      libgtest-dev libgmock-dev libbenchmark-dev
      openjdk-17-jdk-headless postgresql wrk nginx curl systemd nghttp2-proxy
      qt6-base-dev qt6-svg-dev qt6-qpa-plugins libgl-dev libxkbcommon-dev
      xvfb xauth fonts-dejavu-core desktop-file-utils file
      at-spi2-core python3-pyatspi xdotool dbus dbus-daemon)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
