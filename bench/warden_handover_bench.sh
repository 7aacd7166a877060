#!/bin/sh
# Hand-over latency of the right to run: from the death of the warden that holds a component's
# right-to-run file, and of that component with its session, to the start of the component under the
# warden that waited for it (no settlement, no back-off), against util-linux `flock -x` handing the same
# lock file to a waiting command that does what the warden does once it wins the right: reads its two
# back-off settings with xq_value, and asks the control script whether the component runs and whether it
# is enabled before it starts it. Both sides end at the component's own start line.
#
# Two components that share one right-to-run file stand for one component on two nodes: the sandbox
# runs one node, and a node has one warden per component. Five runs each, alternating; prints the
# median seconds of each on its last line: "OURS PEER".
set -eu
B=/opt/osprel/vemk/bin
M=/vemk_collections/c1
LOCK=$M/utility/handover.lock
TRACE=/vemk_utility/log/KWZID/wm/$M/node1/ffdc
RUNS=5

cat >/vemk_utility/config/workloadmanager_config.xml <<'XML'
<WorkloadManagerConfig><ProcessManager>
  <HealthCheckIntervalSecs>1</HealthCheckIntervalSecs>
  <LoadUnitBasedFailoverBackoffSecs>0</LoadUnitBasedFailoverBackoffSecs>
  <StartFailureBasedFailoverBackoffSecs>0</StartFailureBasedFailoverBackoffSecs>
  <ProcessDeathSettlementPeriodSecs>0</ProcessDeathSettlementPeriodSecs>
</ProcessManager></WorkloadManagerConfig>
XML
sed -i 's|<tracinglevel>[0-9]*<|<tracinglevel>2<|' "$M/utility/config/collection.xml"

now() { date +%s.%N; }

wait_until() {
  n=0
  until "$@"; do
    n=$((n + 1))
    [ "$n" -le 600 ] || { echo "bench: gave up waiting for: $*" >&2; exit 1; }
    sleep 0.05
  done
}

running() { grep -q '<managee_is_running>true<' "/vemk_utility/load/collections//$M/node1/$1" 2>/dev/null; }

# One hand-over: indexer's warden holds the right, migrator's waits; the holder dies.
ours() {
  # A killed warden leaves its status file saying the component runs: the next round must not read it.
  rm -f "$M"/utility/*.runs "$TRACE"/* "/vemk_utility/load/collections/$M/node1/indexer" \
    "/vemk_utility/load/collections/$M/node1/migrator"
  "$B/warden" -m "$M" -s "$B/indexer_ctl" -n indexer -f "$LOCK" </dev/null >/dev/null 2>&1 &
  holder=$!
  wait_until running indexer
  "$B/warden" -m "$M" -s "$B/migrator_ctl" -n migrator -f "$LOCK" </dev/null >/dev/null 2>&1 &
  waiter=$!
  wait_until grep -qs "Waiting for the right to run" "$TRACE/mp_migrator_trace.txt"
  sleep 0.5
  # The component holds the right with its warden: the two die together, as on a node that fails. The
  # whole component dies, its session with it: the sample component's `sleep` inherits the right's
  # descriptor too, and alone it would hold the right for up to a second after its shell.
  wait_until test -s "/tmp/vemk_state/run$M/indexer.pid"
  component=$(cat "/tmp/vemk_state/run$M/indexer.pid")
  start=$(now)
  kill -KILL "$holder" "-$component"
  wait_until grep -qs " start " "$M/utility/migrator.runs"
  started=$(cut -d' ' -f3 "$M/utility/migrator.runs")
  kill -KILL "$waiter"
  wait "$holder" "$waiter" 2>/dev/null || true
  "$B/indexer_ctl" -stop --mountpoint="$M"
  "$B/migrator_ctl" -stop --mountpoint="$M"
  echo "$start $started" | awk '{ printf "%.6f\n", $2 - $1 }'
}

# What the waiting warden does between winning the lock and the component's start.
HANDOVER='B=$1 M=$2 C=/vemk_utility/config/workloadmanager_config.xml P=WorkloadManagerConfig/ProcessManager
"$B/xq_value" "$P/LoadUnitBasedFailoverBackoffSecs" "$C" >/dev/null
"$B/xq_value" "$P/StartFailureBasedFailoverBackoffSecs" "$C" >/dev/null
"$B/migrator_ctl" -getrunningstate --mountpoint="$M"
"$B/migrator_ctl" -getenabledstate --mountpoint="$M"
"$B/migrator_ctl" -start --mountpoint="$M"'

peer() {
  rm -f "$M"/utility/*.runs
  # -o: the lock is held by flock alone, not by its command, so the holder's death releases it.
  flock -x -o "$LOCK" sh -c 'echo $$ >/tmp/peer_child; exec sleep 3600' &
  holder=$!
  sleep 0.2
  flock -x "$LOCK" sh -c "$HANDOVER" sh "$B" "$M" &
  waiter=$!
  sleep 0.5
  start=$(now)
  kill -KILL "$holder"
  wait "$waiter"
  wait "$holder" 2>/dev/null || true
  kill -KILL "$(cat /tmp/peer_child)" 2>/dev/null || true
  started=$(cut -d' ' -f3 "$M/utility/migrator.runs")
  "$B/migrator_ctl" -stop --mountpoint="$M"
  echo "$start $started" | awk '{ printf "%.6f\n", $2 - $1 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >/tmp/ours
: >/tmp/peer
i=0
while [ $i -lt $RUNS ]; do
  ours >>/tmp/ours
  peer >>/tmp/peer
  i=$((i + 1))
done
echo "warden hand-over: ours $(tr '\n' ' ' </tmp/ours)/ peer $(tr '\n' ' ' </tmp/peer)"
echo "$(median </tmp/ours) $(median </tmp/peer)"
