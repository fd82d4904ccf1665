#!/bin/bash
# Page-load benchmark: a page with three iframes loaded in a tab with no
# extensions and in a tab of a Profile with EXTENSIONS (default 10) installed
# copies of the benchmark extension, alternating round by round in one process
# under a private display; prints for each the median wall time of a load and
# its quartiles, the mean CPU time of all processes per load and its standard
# error, and the memory (PSS) of the processes each side adds, with the ratios
# to none. Compare the ratios within one run: the machine's load moves them less
# than the times.
# usage: bench/page-load.sh [PAGE_LOAD_BENCH=build/bench/page_load_bench] [ROUNDS=30] [EXTENSION_FOLDER]
# (EXTENSION_FOLDER: an unpacked extension to install instead of the benchmark's own)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bench=$(realpath "${1:-$root/build/bench/page_load_bench}")
[ -x "$bench" ] || { echo "no page_load_bench at $bench (build the bench folder)" >&2; exit 2; }
"$root/tests/gui/run-in-display" "$bench" "${2:-30}" "${EXTENSIONS:-10}" ${3:+"$(realpath "$3")"} 2>/dev/null
