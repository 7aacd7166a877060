# tally_bench.sh - tally filing a list of 10 million policy-list lines under three scan types (and
# "Other", skipped), against an awk program splitting the same list into the same statistics files.
# Five rounds alternate the two; the last line holds the medians in seconds: "OURS PEER". Runs inside
# the sandbox; the list and the statistics files live on the dornfs collection.
set -eu
B=/opt/osprel/vemk/bin
M=/vemk_collections/c1
LINES=10000000
ROUNDS=5
IC="$M/utility/ic"

awk -v n="$LINES" -v m="$M" 'BEGIN {
  split("alpha beta gamma Other", types, " ")
  for (i = 1; i <= n; i++)
    printf "%d 1 0 %s -- %s/dir%d/document%d\n", i, types[i % 4 + 1], m, i % 100, i
}' >"$M/bench.list"

now() { date +%s.%N; }
median() { sort -n | sed -n "$(((ROUNDS + 1) / 2))p"; }

: >/tmp/ours.times
: >/tmp/peer.times
r=1
while [ "$r" -le "$ROUNDS" ]; do
  t0=$(now)
  "$B/tally" LIST "$M/bench.list" "$M" "ours$r"
  t1=$(now)
  awk -v prefix="$IC/peer${r}_" '{
    if (NF < 4 || $4 == "Other") next
    at = index($0, "/")
    if (at == 0) next
    print substr($0, at) >>(prefix $4 ".scan")
  }' "$M/bench.list"
  t2=$(now)
  echo "$t1 $t0" | awk '{ print $1 - $2 }' >>/tmp/ours.times
  echo "$t2 $t1" | awk '{ print $1 - $2 }' >>/tmp/peer.times
  for t in alpha beta gamma; do
    cmp -s "$IC/ours${r}_$t.scan" "$IC/peer${r}_$t.scan" || { echo "tally_bench: $t differs" >&2; exit 1; }
  done
  rm -f "$IC/ours${r}_"* "$IC/peer${r}_"*
  r=$((r + 1))
done
ours=$(median </tmp/ours.times)
peer=$(median </tmp/peer.times)
echo "tally: $LINES lines in $ours s; awk: $peer s"
echo "$ours $peer"
