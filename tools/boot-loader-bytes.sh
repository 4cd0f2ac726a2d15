#!/bin/sh
# Assembles the boot loader (src/xfd/boot/loader.m65) with -r and writes its
# bytes to src/xfd/boot_loader_bytes.inc, which Tessik builds in.  Run it
# after changing the loader; the test BootSectors.SourceAssemblesToTheBytes
# fails while the two differ.
# Usage: tools/boot-loader-bytes.sh [path of a built tessik]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
tessik=${1:-$root/build/release/tessik}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tessik" -r -o"$work/loader.bin" "$root/src/xfd/boot/loader.m65" >"$work/log" 2>&1 || {
  cat "$work/log"
  exit 1
}
{
  echo "// The boot loader's bytes, as tools/boot-loader-bytes.sh assembles them"
  echo "// from src/xfd/boot/loader.m65.  Generated: change the source instead."
  od -An -v -tx1 "$work/loader.bin" | sed 's/ \([0-9a-f][0-9a-f]\)/0x\1,/g; s/^/    /; s/,/, /g; s/, $/,/'
} >"$root/src/xfd/boot_loader_bytes.inc"
