#!/usr/bin/env bash
# The Linux and the Windows build of tessik must write the same bytes: every
# program of tests/programs, the examples and two generated benchmark
# programs are assembled by both, with each writer in turn (the object and
# the listing, label and debug files; the raw image; a new disk image; a
# state file), each in a copy of its own, and the copies must then agree
# file for file, and the messages of every run byte for byte.  Only the
# gzip header of a state file names the system that wrote it (its tenth
# byte, 3 for Unix, 10 for Windows): that byte is set alike before the
# comparison.
#
# Usage: compare_builds.sh LINUX_TESSIK STATE_TEMPLATE_MAKER SOURCE_DIR WINDOWS_COMMAND...
# (WINDOWS_COMMAND: the emulator's words and tessik.exe).
set -euo pipefail
linux=$1 maker=$2 src=$3
shift 3
windows=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The programs, with their modification times (the debug information
# records them) kept in every copy.
set_dir=$work/set
mkdir -p "$set_dir/programs" "$set_dir/bench"
cp -p "$src"/tests/programs/*.m65 "$set_dir/programs/"
cp -pr "$src/examples" "$set_dir/examples"
rm -rf "$set_dir/examples/golden"
python3 "$src/bench/gen_program.py" --syntax tessik 4000 "$set_dir/bench/code" >/dev/null
python3 "$src/bench/gen_program.py" --syntax tessik --shape symbols 4000 "$set_dir/bench/symbols" >/dev/null
python3 "$src/bench/gen_macro_program.py" --syntax tessik 300 "$set_dir/bench/macros" >/dev/null
"$maker" "$set_dir/template.a8s"
programs=$(cd "$set_dir" && find programs examples bench -name '*.m65' ! -path 'examples/lib/*' | sort)

failures=0
run_all() {  # SIDE OPTION_SET
  local side=$1 options=$2 tree=$work/$1-$2
  cp -pr "$set_dir" "$tree"
  for p in $programs; do
    # The examples' macro library is searched for every program.
    local base=${p%.m65} args=(-Iexamples/lib)
    case $options in
      files) args+=("--listing=$base.lst" "--labels=$base.lab" "--debug-info=$base.dbg") ;;
      raw) args+=(-r) ;;
      disk) args+=("--disk=$base.atr" --new-disk=sd) ;;
      state) args+=(-mtemplate.a8s) ;;
    esac
    local status=0
    if [ "$side" = linux ]; then
      (cd "$tree" && "$linux" "${args[@]}" "$p" >"$work/$side-$options-${p//\//_}.out" 2>&1) || status=$?
    else
      (cd "$tree" && "${windows[@]}" "${args[@]}" "$p" >"$work/$side-$options-${p//\//_}.out" 2>&1) || status=$?
    fi
    echo "status $status" >>"$work/$side-$options-${p//\//_}.out"
  done
}

# The gzip header's system byte of every state file of a tree, set to 0.
unname_gzip_system() {
  find "$1" -name '*.a8s' ! -name template.a8s -print0 |
    while IFS= read -r -d '' f; do printf '\0' | dd of="$f" bs=1 seek=9 conv=notrunc status=none; done
}

for options in files raw disk state; do
  run_all linux "$options"
  run_all windows "$options"
  unname_gzip_system "$work/linux-$options"
  unname_gzip_system "$work/windows-$options"
  if ! diff -r "$work/linux-$options" "$work/windows-$options"; then
    echo "the files written with the '$options' writers differ" >&2
    failures=$((failures + 1))
  fi
  for out in "$work"/linux-"$options"-*.out; do
    if ! cmp -s "$out" "${out/linux-/windows-}"; then
      echo "the messages differ: ${out#"$work"/}" >&2
      diff "$out" "${out/linux-/windows-}" | head -20 >&2 || true
      failures=$((failures + 1))
    fi
  done
done
count=$(echo "$programs" | wc -l)
echo "$count programs, 4 sets of writers: $failures differences"
[ "$failures" -eq 0 ]
