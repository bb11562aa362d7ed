#!/usr/bin/env bash
# Set-up, build and start or test Tobrenix on Debian 12.
#   ./tobrenix.sh run    install what is missing, build, start the program
#   ./tobrenix.sh test   install what is missing, build, run every test (normal and sanitizer builds)
set -euo pipefail
cd "$(dirname "$0")"

packages=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev libgl-dev qt6-tools-dev qt6-l10n-tools
  libgtest-dev libgif-dev libpng-dev libsqlite3-dev nettle-dev
  xvfb xauth fonts-liberation2 fonts-dejavu-core
  desktop-file-utils appstream groff-base file
  gifsicle imagemagick
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -qq
  as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

jobs=$(nproc 2>/dev/null || echo 2)

build() {  # build DIR [cmake options...]
  local dir=$1
  shift
  cmake -G Ninja -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

run_tests() {  # run_tests DIR [ctest options...]
  local dir=$1
  shift
  (cd "$dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" --timeout 600 "$@")
}

# Every build of the test command treats warnings as errors; users' builds do not.
strict=(-DTOBRENIX_TESTS=ON -DTOBRENIX_WERROR=ON)

case "${1:-}" in
  run)
    install_missing
    build build -DCMAKE_BUILD_TYPE=Release -DTOBRENIX_TESTS=OFF -DTOBRENIX_WERROR=OFF
    exec ./build/app/tobrenix
    ;;
  test)
    install_missing
    # The Release build a user makes (the one `run` makes, with the tests), installed and packaged
    # by one of its tests.
    build build -DCMAKE_BUILD_TYPE=Release "${strict[@]}"
    run_tests build
    # AddressSanitizer and UndefinedBehaviorSanitizer over the same tests.
    build build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
      -DTOBRENIX_SANITIZE=address,undefined "${strict[@]}"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests build-asan
    # ThreadSanitizer over the tests that start threads: the platform's threads, the painter and
    # the sorter (the classification pass's workers).
    tsan_tests=(tobrenix_platform_tests tobrenix_display_tests tobrenix_sorter_tests)
    cmake -G Ninja -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
      -DTOBRENIX_SANITIZE=thread -DTOBRENIX_APP=OFF "${strict[@]}" >/dev/null
    cmake --build build-tsan -j "$jobs" --target "${tsan_tests[@]}"
    for t in "${tsan_tests[@]}"; do
      TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "./build-tsan/tests/$t" --gtest_brief=1
    done
    echo "All tests passed."
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
