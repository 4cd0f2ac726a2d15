#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
# clang and its runtime serve the fuzzing smoke run of CI; unzip reads the
# VS Code extension's package in its test; nlohmann-json the language server;
# neovim its end-to-end test.  The Windows
# leg cross-builds with MinGW-w64 (its POSIX thread model, for std::thread),
# builds GoogleTest from Debian's sources and runs the tests under Wine: the
# 64-bit wine64 needs no i386 architecture and no display (the prefix is
# made in the build folder, WINEDEBUG=-all, no X).  lintian checks the .deb.
needed=(cmake g++ make zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
        unzip nlohmann-json3-dev neovim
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

# The VS Code extension's language client and packaging tool come from npm,
# as its lock file pins them (without install scripts: the one there fetches
# a signing tool that packaging does not use).  A Node.js that is already
# installed, from Debian or elsewhere, is used as it is; Debian's is
# installed only when there is none.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  $SUDO apt-get install -y nodejs npm
fi
(cd "$(dirname "$0")/../editors/vscode" && npm ci --ignore-scripts --no-audit --no-fund)
