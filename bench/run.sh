#!/usr/bin/env bash
# Builds quillory-bench in Release and runs it twice: in a window on an X display with a window manager
# (Alt+Z through the X server, as a user types it) and on the offscreen platform; then the scripted
# Chromium doing the same pass on the same pages (bench/scripted). Writes bench/RESULTS.md with the
# ratio of the two, and bench/pass-time.svg.
#
# Usage: bench/run.sh [--busy N] [--passes]
#   --busy N  runs everything beside N CPU-bound processes, as on a busy machine.
#   --passes  ours runs only the answering passes, and only on X.
#
# On a busy machine both sides must meet the same scheduler. With the kernel's autogroups (Debian's
# default), each session shares the CPU as one group: the scripted Chromium's driver starts the browser
# in a session of its own, so busy loops started in ours would slow only our side. Each busy process and
# each of our runs therefore gets its own session too (setsid), as the driver gives its browser.
set -euo pipefail
cd "$(dirname "$0")/.."
busy=0
only_passes=()
while [ $# -gt 0 ]; do
    case "$1" in
    --busy) busy=${2:?--busy needs a number}; shift 2 ;;
    --passes) only_passes=(--passes); shift ;;
    *) echo "usage: bench/run.sh [--busy N] [--passes]" >&2; exit 2 ;;
    esac
done
source tools/common.sh
tools/deps.sh "${build_packages[@]}" openbox x11-utils libxcb-xtest0-dev
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLORY_WITH_TESTS=OFF >/dev/null
cmake --build build-bench --target quillory-bench
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --disable-background-networking --disable-component-update"
work=$(mktemp -d)
# A 20 MB page's renderer needs more memory maps than Debian's default allows (65,530): loaded a second
# time, its renderer ends ("V8 process OOM") with no script of ours in the page. Raised for the run only.
# (One nested past the parser's depth ends it on a second load even so: quillory-bench leaves that out.)
maps_before=$(cat /proc/sys/vm/max_map_count)
if [ "$maps_before" -lt 262144 ] && [ "$(id -u)" = 0 ]; then
    sysctl -qw vm.max_map_count=262144
fi
burners=()
load_samples=""
finish() {
    for pid in "${burners[@]}"; do kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true; done
    [ -z "$load_samples" ] || kill "$load_samples" 2>/dev/null || true
    rm -rf "$work"
    [ "$(cat /proc/sys/vm/max_map_count)" = "$maps_before" ] || sysctl -qw vm.max_map_count="$maps_before"
}
trap finish EXIT
own_session=()
if [ "$busy" -gt 0 ]; then
    for _ in $(seq "$busy"); do
        setsid bash -c 'while :; do :; done' &
        burners+=($!)
    done
    own_session=(setsid -w)
    # The one-minute load average every 10 s, for the figures' conditions.
    (while :; do cut -d' ' -f1 /proc/loadavg; sleep 10; done) >"$work/load.txt" &
    load_samples=$!
fi

# The 20 MB pages each in a process of its own: this engine's renderer does not take a second one.
passes() {
    QUILLORY_BENCH_KIB=10,100,1024,5120 "$@" "${only_passes[@]}"
    QUILLORY_BENCH_KIB=20480 QUILLORY_BENCH_DEPTHS=40 "$@" --passes
    QUILLORY_BENCH_KIB=20480 QUILLORY_BENCH_DEPTHS=1000 "$@" --passes
}
passes "${own_session[@]}" tests/support/run-under-x.sh build-bench/bench/quillory-bench 2>/dev/null | tee "$work/x11.txt"
: >"$work/offscreen.txt"
if [ ${#only_passes[@]} -eq 0 ]; then
    passes "${own_session[@]}" env QT_QPA_PLATFORM=offscreen build-bench/bench/quillory-bench 2>/dev/null |
        sed -n '/^Answering pass/,/^Document text/p' | tee "$work/offscreen.txt"
fi
bench/scripted/run.sh --json "$work/scripted.json" | tee "$work/scripted.txt"

bench/plot_pass_time.py "$work/x11.txt" bench/pass-time.svg
# Our pass against the scripted one, page by page (both less the download, both on settled pages).
python3 - "$work/x11.txt" "$work/offscreen.txt" "$work/scripted.json" >"$work/ratio.txt" <<'PY'
import json, re, sys
row = re.compile(r"^\s*(\d+) KB page, nested (\d+) deep(, live)?(, after a change|, after a drawn change|, key 0.3 s after load)?\s+([\d.]+) ms")
# The whole pass from the key (rows of the first table), or from the pass's start (the rows under its
# own heading: the scripted pass's clock starts at its read, as it has no key).
def ours(path, from_start=False):
    figures, under = {}, False
    for line in open(path, encoding="utf-8"):
        if not line.startswith("    "):
            under = "from the pass's start" in line
        match = row.match(line)
        if match and (under if from_start else not line.startswith("    ")):
            page = f"{match[1]} KB, nested {match[2]} deep{match[3] or ''}"
            figures.setdefault((page, match[4] or ""), float(match[5]))
    return figures
x11, offscreen, x11_start = ours(sys.argv[1]), ours(sys.argv[2]), ours(sys.argv[1], True)
summary = json.load(open(sys.argv[3], encoding="utf-8"))
scripted, scripted_early = summary["medians"], summary["keyAfterLoadMedians"]
# Ours with the read kept ahead of the key, ours reading afresh (just after a change that drops the kept
# read, and once the page has drawn that change), and ours with the key 0.3 s after the load; the
# scripted Chromium always reads afresh, on a settled page or 0.3 s after the load as ours.
print(f"{'page':30} {'route':14} {'X11 ms':>8} {'offscreen':>10} {'scripted':>9} {'ratio X11':>10} {'ratio off':>10}"
      f" {'X11 from start':>15} {'ratio':>6}")
for page, settled in scripted.items():
    for variant, route, theirs in (("", "kept", settled), (", after a change", "fresh", settled),
                                   (", after a drawn change", "fresh, drawn", settled),
                                   (", key 0.3 s after load", "fresh at 0.3 s", scripted_early[page])):
        a, b = x11.get((page, variant)), offscreen.get((page, variant))
        if a is None:
            continue
        off, off_ratio = (f"{b:10.1f}", f"{b / theirs:10.2f}") if b is not None else (f"{'-':>10}", f"{'-':>10}")
        c = x11_start.get((page, variant))
        start, start_ratio = (f"{c:15.1f}", f"{c / theirs:6.2f}") if c is not None else (f"{'-':>15}", f"{'-':>6}")
        print(f"{page:30} {route:14} {a:8.1f} {off} {theirs:9.1f} {a / theirs:10.2f} {off_ratio} {start} {start_ratio}")
PY
cat "$work/ratio.txt"
conditions="a quiet machine"
if [ "$busy" -gt 0 ]; then
    conditions="beside $busy CPU-bound processes (one-minute load average $(sort -n "$work/load.txt" |
        awk '{a[NR]=$1} END {print "from " a[1] " to " a[NR] ", median " a[int((NR+1)/2)]}'))"
    echo "conditions: $conditions"
fi
{
    echo "# Benchmark results"
    echo
    echo "The last run of \`bench/run.sh\` ($(date -u +%Y-%m-%d)), on this machine, on $conditions:"
    echo
    echo "- $(nproc) cores: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
    echo "- $(free -g | awk '/Mem:/ {print $2}') GiB of memory; $(. /etc/os-release && echo "$PRETTY_NAME"); $(g++ --version | head -1)"
    echo
    echo "## quillory-bench in a window on X (Xvfb with openbox), Alt+Z through the X server"
    echo
    echo '```'
    cat "$work/x11.txt"
    echo '```'
    echo
    echo "## The same passes on the offscreen platform"
    echo
    echo '```'
    cat "$work/offscreen.txt"
    echo '```'
    echo
    echo "## A scripted Chromium doing the same read, cut, fetch and fill (bench/scripted)"
    echo
    echo '```'
    grep -v '^{' "$work/scripted.txt"
    echo '```'
    echo
    echo "## Ours against the scripted Chromium (ms beyond the download; ratio: ours / scripted)"
    echo
    echo '```'
    cat "$work/ratio.txt"
    echo '```'
    echo
    echo '![Pass time against page size](pass-time.svg)'
} > bench/RESULTS.md
echo "wrote bench/RESULTS.md and bench/pass-time.svg"
