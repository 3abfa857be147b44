#!/usr/bin/env bash
# Installs everything the build, the tests and the test peers need. Idempotent:
# apt-get update runs only when a package is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

apt_packages=(
  build-essential cmake ninja-build ccache pkg-config git clang
  clang-format
  libboost1.74-dev libboost-stacktrace1.74-dev
  libcurl4-openssl-dev libssl-dev libfmt-dev libzip-dev libkissfft-dev
  libcairo2-dev libpango1.0-dev librsvg2-dev libfontconfig-dev libpng-dev
  fonts-noto-core fonts-noto-cjk
  python3-fonttools
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  poppler-utils openssl unzip zip libxml2-utils qpdf curl nodejs
  util-linux passwd
  systemd perl
)

sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
updated=false
apt_install() {
  if [ "$updated" = false ]; then
    $sudo_cmd apt-get update -qq
    updated=true
  fi
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "$@"
}

missing=()
for p in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt_install "${missing[@]}"
fi

# Some nodejs builds bring npm along, and Debian's npm package conflicts with those; Debian's
# own nodejs does not, so npm comes from apt only when the command is missing.
if ! command -v npm > /dev/null 2>&1; then
  apt_install npm
fi

# Test peers from npm (the S3-compatible server), kept inside the tree.
if [ ! -x tests/peers/node_modules/.bin/s3rver ]; then
  (cd tests/peers && npm install --no-audit --no-fund --no-package-lock --loglevel=error)
fi

# The unprivileged user the service's task-limit tests run it as (prlimit and setpriv come
# with util-linux): a process limit does not bind root. It owns nothing and cannot log in.
if ! id -u zuno-pyra-tasks > /dev/null 2>&1; then
  $sudo_cmd useradd --system --no-create-home --shell /usr/sbin/nologin zuno-pyra-tasks
fi
