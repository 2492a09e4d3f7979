# Debian packages the build, the tests and the program need; sourced by the scripts.
VELMORA_PACKAGES=(
  cmake g++ make pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5svg5-dev
  libeigen3-dev libzip-dev libkainjow-mustache-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev libxlsxwriter-dev
  xvfb xauth
  # Arial's metric twin, and a font with the full-width plus and minus signs
  fonts-liberation2 fonts-droid-fallback
)

velmora_install_packages() {
  local missing=()
  local p
  for p in "${VELMORA_PACKAGES[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

velmora_build() {
  local dir=$1 type=$2
  cmake -S "$VELMORA_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE="$type" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}
