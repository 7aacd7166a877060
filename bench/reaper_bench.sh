# reaper_bench.sh - reaper deleting 5,000 expired documents of a dornfs collection (an audit event for each,
# its hand-over points every 1000 deletions included), against `xargs rm` deleting 5,000 documents of the
# same kind: both sides' documents are committed and given a time-based retention by intake, which has run
# out before the timing starts, and are written to disk. Five rounds alternate which side goes first; the
# last line holds the medians in seconds: "OURS PEER". Runs inside the sandbox.
set -eu
B=/opt/osprel/vemk/bin
M=/vemk_collections/c1
N=${REAPER_BENCH_DOCUMENTS:-5000}
ROUNDS=${REAPER_BENCH_ROUNDS:-5}
echo '<collection><logginglevel>1</logginglevel><tracinglevel>1</tracinglevel></collection>' \
  >"$M/utility/config/collection.xml"

# make_docs DIR LIST: N documents of 1 KiB in DIR, committed with a retention of 0 seconds; their paths in
# LIST (one per line: the names need no escape).
make_docs() {
  mkdir -p "$1"
  head -c $((N * 1024)) /dev/urandom | (cd "$1" && split -b 1024 -a 5 -d - doc)
  "$B/dornsweep" "$1" --program /bin/true --show "-r 0" --list "$2.policy"
  "$B/intake" LIST "$2.policy" -o "$M" -a 1 -i 0 -d0 -l0
  find "$1" -type f >"$2"
}
now() { date +%s.%N; }
median() { sort -n | sed -n "$(((ROUNDS + 1) / 2))p"; }
ours() {
  t0=$(now)
  "$B/reaper" "$M" "/tmp/ours$r"
  echo "$t0 $(now)" | awk '{ print $2 - $1 }' >>/tmp/ours.times
}
peer() {
  t0=$(now)
  xargs -d '\n' rm -f <"/tmp/peer$r"
  echo "$t0 $(now)" | awk '{ print $2 - $1 }' >>/tmp/peer.times
}

: >/tmp/ours.times
: >/tmp/peer.times
r=1
while [ "$r" -le "$ROUNDS" ]; do
  make_docs "$M/ours$r" "/tmp/ours$r"
  make_docs "$M/peer$r" "/tmp/peer$r"
  sync
  sleep 1 # the retention of 0 seconds runs out after the second it was given in
  if [ $((r % 2)) -eq 1 ]; then
    ours
    peer
  else
    peer
    ours
  fi
  left=$(find "$M/ours$r" "$M/peer$r" -type f | wc -l)
  [ "$left" -eq 0 ] || { echo "reaper_bench: $left documents left in round $r" >&2; exit 1; }
  r=$((r + 1))
done
ours=$(median </tmp/ours.times)
peer=$(median </tmp/peer.times)
echo "reaper: $N expired documents in $ours s; xargs rm: $peer s"
echo "$ours $peer"
