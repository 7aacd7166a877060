# reaper_bench.sh - reaper deleting 20,000 expired documents of a dornfs collection (an audit event for
# each, the hand-over pause every 1000 deletions included), against `xargs rm` deleting 20,000 more of
# the same collection. Five rounds alternate the two; the last line holds the medians in seconds:
# "OURS PEER". Runs inside the sandbox.
set -eu
B=/opt/osprel/vemk/bin
M=/vemk_collections/c1
N=20000
ROUNDS=5
echo '<collection><logginglevel>1</logginglevel><tracinglevel>1</tracinglevel></collection>' \
  >"$M/utility/config/collection.xml"

# make_docs DIR LIST: N empty documents in DIR, their paths in LIST.
make_docs() {
  mkdir -p "$1"
  seq -f "$1/doc%.0f" 1 "$N" >"$2"
  xargs -d '\n' touch <"$2"
}
now() { date +%s.%N; }
median() { sort -n | sed -n "$(((ROUNDS + 1) / 2))p"; }

: >/tmp/ours.times
: >/tmp/peer.times
r=1
while [ "$r" -le "$ROUNDS" ]; do
  make_docs "$M/ours$r" "/tmp/ours$r"
  make_docs "$M/peer$r" "/tmp/peer$r"
  t0=$(now)
  "$B/reaper" "$M" "/tmp/ours$r"
  t1=$(now)
  xargs -d '\n' rm -f <"/tmp/peer$r"
  t2=$(now)
  echo "$t1 $t0" | awk '{ print $1 - $2 }' >>/tmp/ours.times
  echo "$t2 $t1" | awk '{ print $1 - $2 }' >>/tmp/peer.times
  left=$(find "$M/ours$r" "$M/peer$r" -type f | wc -l)
  [ "$left" -eq 0 ] || { echo "reaper_bench: $left documents left in round $r" >&2; exit 1; }
  r=$((r + 1))
done
ours=$(median </tmp/ours.times)
peer=$(median </tmp/peer.times)
echo "reaper: $N documents in $ours s (of which $((N / 1000 - 1)) s are the hand-over pauses); xargs rm: $peer s"
echo "$ours $peer"
