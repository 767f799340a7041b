#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, in parallel,
# each on a copy of its seed corpus (fuzz/corpus/<name>/, from the source
# tree). Fails when any target finds a crash, a sanitizer report or a
# broken check; the input that did it is kept in <build>/fuzz-findings/.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-fuzz}
seconds=${2:-20}
shopt -s nullglob
targets=("$build"/fuzz/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets"
  exit 0
fi
findings="$build/fuzz-findings"
mkdir -p "$findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Undefined behaviour stops the run like a crash does.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
pids=()
for t in "${targets[@]}"; do
  [ -x "$t" ] || continue
  name=$(basename "$t")
  corpus="$work/$name"
  mkdir -p "$corpus"
  seeds="$here/fuzz/corpus/${name#fuzz_}"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  # what the sample game ships seeds the readers of its formats
  case $name in
    fuzz_uilib_urc) cp "$here"/sample_data/Tarnwheel/ui/*.urc "$corpus"/ ;;
    fuzz_font) cp "$build"/Tarnwheel/fonts/*.CorvexFont "$corpus"/ 2>/dev/null ;;
  esac
  # a target may bring a dictionary of its format's words
  dict=()
  [ -f "$here/fuzz/$name.dict" ] && dict=(-dict="$here/fuzz/$name.dict")
  ( "$t" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
      -artifact_prefix="$findings/$name-" "$corpus" > "$work/$name.log" 2>&1
    echo $? > "$work/$name.rc" ) &
  pids+=($!)
done
wait "${pids[@]}"
failed=0
for t in "${targets[@]}"; do
  [ -x "$t" ] || continue
  name=$(basename "$t")
  rc=$(cat "$work/$name.rc")
  if [ "$rc" != 0 ]; then
    echo "FUZZ FAILED: $name (exit $rc)"
    tail -n 40 "$work/$name.log"
    failed=1
  else
    echo "fuzz ok: $name"
  fi
done
exit $failed
