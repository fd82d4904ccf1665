#!/bin/bash
# Start-up benchmark: the time from exec to the window shown and to the first
# paint of a probe page, for a bare engine window (the floor) and for the
# browser with one tab and with a saved state of 1,000 tabs in 10 Spaces,
# alternating round by round; prints medians and ratios to the floor.
# Once per renderer: as each program picks it itself, and with GTK's GL and
# cairo renderers forced on both (GSK_RENDERER).
# usage: bench/startup.sh [KORVALIN_BINARY=build/app/korvalin] [ROUNDS=10]
# Env: PERF_RACE (the race script, default ../shared/bench/perf-race.sh beside
# the checkout), MAKE_SAVED_STATE (default build/bench/make_saved_state), TABS,
# RENDERERS (default "own gl cairo").
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
binary=$(realpath "${1:-$root/build/app/korvalin}")
rounds=${2:-10}
race=${PERF_RACE:-$root/../shared/bench/perf-race.sh}
maker=${MAKE_SAVED_STATE:-$root/build/bench/make_saved_state}
tabs=${TABS:-1000}

[ -x "$binary" ] || { echo "no browser at $binary" >&2; exit 2; }
[ -x "$maker" ] || { echo "no make_saved_state at $maker (build the bench folder)" >&2; exit 2; }
[ -f "$race" ] || { echo "no race script at $race" >&2; exit 2; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# The home the race copies for each start: XDG_DATA_HOME is <home>/d there.
"$maker" "$home/d/io.korvalin.Browser" "$tabs"

echo "browser: $binary; $rounds rounds; saved state: $tabs tabs in 10 Spaces (korvalin:$home)"
for renderer in ${RENDERERS:-own gl cairo}; do
  case $renderer in
    own) echo "== renderer: as each picks it (GSK_RENDERER unset)"; unset GSK_RENDERER ;;
    *) echo "== renderer: $renderer (GSK_RENDERER=$renderer for both)"; export GSK_RENDERER=$renderer ;;
  esac
  bash "$race" race "$rounds" "$binary" floor korvalin "korvalin:$home"
done
unset GSK_RENDERER
