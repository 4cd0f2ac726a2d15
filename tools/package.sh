#!/usr/bin/env bash
# Builds the two packages: the Debian package of the Linux program
# (build/release/tessik_VERSION_amd64.deb, checked by lintian) and the ZIP for
# Windows (build/windows/tessik-VERSION-windows-x86_64.zip).  Both carry the
# version the program prints.
set -euo pipefail
cd "$(dirname "$0")/.."
for preset in release windows; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target tessik $([ "$preset" = windows ] && echo man_text)
done
version=$(build/release/tessik --version | sed -n '1s/^Tessik //p')
(cd build/release && cpack -G DEB >/dev/null)
(cd build/windows && cpack -G ZIP >/dev/null)
deb=build/release/tessik_${version}_amd64.deb
zip=build/windows/tessik-${version}-windows-x86_64.zip
packaged=$(dpkg-deb -f "$deb" Version)
if [ "$packaged" != "$version" ]; then
  echo "the package says version $packaged, the program $version" >&2
  exit 1
fi
lintian --fail-on error,warning "$deb"
echo "$deb"
echo "$zip"
