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

# The extension case: start-up and memory on one saved state with none and
# with EXTENSIONS (default 10) installed copies of the benchmark extension (a
# worker and a content script on the probe page each); ratios to none.
extensions=${EXTENSIONS:-10}
none=$(mktemp -d); some=$(mktemp -d)
trap 'rm -rf "$home" "$none" "$some"' EXIT
"$maker" "$none/d/io.korvalin.Browser" 20 0
"$maker" "$some/d/io.korvalin.Browser" 20 "$extensions"
echo
echo "extensions: none (korvalin:$none) and $extensions (korvalin:$some), 20 tabs"
raced=$(bash "$race" race "$rounds" "$binary" floor "korvalin:$none" "korvalin:$some")
echo "$raced"
echo "$raced" | awk -v none="korvalin:$none:" -v some="korvalin:$some:" -v n="$extensions" '
  { for (i = 1; i < NF; ++i) { if ($i == "painted" && $(i + 1) == "median") p[$1] = $(i + 2);
                               if ($i == "shown" && $(i + 1) == "median") s[$1] = $(i + 2) } }
  END { if (p[none] && p[some]) printf "start-up to first paint, %d extensions: %.2f x none\n", n, p[some] / p[none];
        if (s[none] && s[some]) printf "start-up to window shown, %d extensions: %.2f x none\n", n, s[some] / s[none] }'
# Memory: the whole process tree's PSS 5 s after the paint, summed per start.
memory=$(KEEP_WORK=1 bash "$race" mem "$rounds" "$binary" "korvalin:$none" "korvalin:$some" | sed -n 's/^work: //p')
if [ -n "$memory" ] && [ -f "$memory/results.txt" ]; then
  python3 - "$memory/results.txt" "korvalin:$none" "korvalin:$some" "$extensions" <<'P'
import sys, statistics, collections
rows = [l.split() for l in open(sys.argv[1]) if l.startswith('MEM')]
starts = collections.defaultdict(list)
for r in rows:
    who, comm, pss = r[1], r[2], float(r[5])
    if comm in ('korvalin',) or not starts[who]: starts[who].append({'pss': 0.0, 'web': 0})
    starts[who][-1]['pss'] += pss
    starts[who][-1]['web'] += comm.startswith('WebKitWeb')
none, some, n = sys.argv[2], sys.argv[3], sys.argv[4]
for who, name in ((none, 'none'), (some, n + ' extensions')):
    s = starts[who]
    if s: print(f"memory, {name}: PSS median {statistics.median(x['pss'] for x in s):.0f} MB, "
                f"{statistics.median(x['web'] for x in s):.0f} web processes (n={len(s)})")
if starts[none] and starts[some]:
    d = statistics.median(x['pss'] for x in starts[some]) - statistics.median(x['pss'] for x in starts[none])
    print(f"memory, {n} extensions: {d:+.0f} MB PSS against none")
P
  rm -rf "$memory"
fi
