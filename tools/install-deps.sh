#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
# clang and its runtime serve the fuzzing smoke run of CI.  The Windows
# leg cross-builds with MinGW-w64 (its POSIX thread model, for std::thread),
# builds GoogleTest from Debian's sources and runs the tests under Wine: the
# 64-bit wine64 needs no i386 architecture and no display (the prefix is
# made in the build folder, WINEDEBUG=-all, no X).  lintian checks the .deb.
needed=(cmake g++ make zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
        g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine64 wine lintian groff-base python3)
missing=()
for p in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${missing[@]}"
fi
