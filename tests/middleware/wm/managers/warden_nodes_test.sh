#!/bin/sh
# warden on two nodes of the sandbox that share the collection and the right-to-run file: the node whose
# load calculator answers less takes the right first, even when its calculator is the slower one, and is the
# only one to run the component; the file names the node while it runs and holds an empty line after;
# without a lock file every node runs it; a node whose stop verb leaves its component running keeps the right.
# Runs as: platform/sandbox/run --nodes "node1 node2" -- sh warden_nodes_test.sh HOLD_LOCK
set -eu
HOLD_LOCK=$1
B=/opt/osprel/vemk/bin
M=/vemk_collections/c1
LOCK=$M/utility/indexer.lock
RUNS=$M/utility/indexer.runs
CALC=$M/utility/load_calculator
STATUS=/vemk_utility/load/collections//$M

fail() {
  echo "FAIL: $*" >&2
  for log in /vemk_utility/log/KWZID/wm/"$M"/*/logs/*; do
    echo "== $log" >&2
    cat "$log" >&2
  done
  exit 1
}

# wait_until SECONDS COMMAND...: polls every 0.2 s.
wait_until() {
  limit=$(($1 * 5))
  shift
  n=0
  until "$@"; do
    n=$((n + 1))
    [ "$n" -le "$limit" ] || return 1
    sleep 0.2
  done
}

running_on() { grep -q '<managee_is_running>true<' "$STATUS/$1/$2" 2>/dev/null; }

cat >/vemk_utility/config/workloadmanager_config.xml <<'XML'
<WorkloadManagerConfig><ProcessManager>
  <HealthCheckIntervalSecs>1</HealthCheckIntervalSecs>
  <NumRequiredConsecutiveHealthyVerifies>2</NumRequiredConsecutiveHealthyVerifies>
  <LoadUnitBasedFailoverBackoffSecs>1</LoadUnitBasedFailoverBackoffSecs>
  <StartFailureBasedFailoverBackoffSecs>1</StartFailureBasedFailoverBackoffSecs>
  <ProcessDeathSettlementPeriodSecs>60</ProcessDeathSettlementPeriodSecs>
</ProcessManager></WorkloadManagerConfig>
XML
# The calculator answers what the node's own /tmp/load_answer says, after the seconds in /tmp/load_delay.
printf '#!/bin/sh\nsleep "$(cat /tmp/load_delay)"\ncat /tmp/load_answer\n' >"$CALC"
chmod 755 "$CALC"
on_node node1 sh -c 'echo 1 >/tmp/load_answer; echo 3 >/tmp/load_delay'
on_node node2 sh -c 'echo 2 >/tmp/load_answer; echo 0 >/tmp/load_delay'

# Both wardens wait for the right to run while the test holds it, each knowing its load; released, it goes
# to the node with the shorter back-off: loads 1 and 2 with a load unit of 1 s, node1 backs off 1 s and
# node2 2 s, although node1's calculator takes 3 s to answer.
sed -i 's|<tracinglevel>[0-9]*<|<tracinglevel>2<|' "$M/utility/config/collection.xml"
"$HOLD_LOCK" "$LOCK" >/tmp/holder &
holder=$!
wait_until 20 grep -q locked /tmp/holder || fail "the test cannot hold the lock"
for node in node2 node1; do
  on_node "$node" "$B/warden" -d -m "$M" -s "$B/indexer_ctl" -n indexer -f "$LOCK" -l "$CALC" -g 0
done
for node in node1 node2; do
  wait_until 60 grep -q "Singleton load on" /vemk_utility/log/KWZID/wm/"$M/$node"/ffdc/mp_indexer_trace.txt ||
    fail "$node does not compete"
done
sleep 1
kill "$holder"
wait_until 60 running_on node1 indexer || fail "node1 does not run the component"
grep -q "Backing off 1 seconds for load" /vemk_utility/log/KWZID/wm/"$M"/node1/ffdc/mp_indexer_trace.txt ||
  fail "node1 did not back off 1 s"
# node2, after its longer back-off, finds the right taken and waits again: it has lost, and runs nothing.
wait_until 60 grep -q "Another node exercised the right to run 'indexer' first" \
  /vemk_utility/log/KWZID/wm/"$M"/node2/ffdc/mp_indexer_trace.txt || fail "node2 did not find the right taken"
[ "$(cut -d' ' -f1,2 "$RUNS")" = "node1 start" ] || fail "runs: $(cat "$RUNS")"
running_on node2 indexer && fail "node2 runs the component too"
[ "$(cat "$LOCK")" = node1 ] || fail "lock file holds '$(cat "$LOCK")'"

# node2 fails; node1's component turns unhealthy: stopped, the marker cleared.
on_node --kill node2
on_node node1 sh -c 'touch /tmp/vemk_state/indexer.unhealthy'
wait_until 60 grep -q '^node1 stop ' "$RUNS" || fail "node1 does not stop the component"
wait_until 20 sh -c "[ \"\$(od -An -c '$LOCK' | tr -d ' ')\" = '\\n' ]" || fail "lock file holds '$(cat "$LOCK")'"

# Without a lock file both nodes run it.
RUNS=$M/utility/migrator.runs
for node in node1 node2; do
  on_node "$node" "$B/warden" -d -m "$M" -s "$B/migrator_ctl" -n migrator
done
wait_until 60 running_on node1 migrator || fail "node1 does not run migrator"
wait_until 60 running_on node2 migrator || fail "node2 does not run migrator"
[ "$(grep -c ' start ' "$RUNS")" = 2 ] || fail "migrator runs: $(cat "$RUNS")"
# A stop verb that leaves the component running on node1: node1 keeps the right, and node2, waiting for it,
# never starts a second copy. node2's back-off (load 1 with a 1 s unit) and the 1 s wait ticks would have
# started one within 3 s of a right given back; 8 s are allowed.
RUNS=$M/utility/auditor.runs
CTL=$M/utility/stubborn/auditor_ctl
mkdir -p "$(dirname "$CTL")"
printf '#!/bin/sh\n[ "$1" != -stop ] || [ ! -e /tmp/stop_ignored ] || exit 0\nexec %s "$@"\n' "$B/auditor_ctl" >"$CTL"
chmod 755 "$CTL"
AUDITOR_LOCK=$M/utility/auditor.lock
on_node node1 "$B/warden" -d -m "$M" -s "$CTL" -n auditor -f "$AUDITOR_LOCK"
wait_until 60 running_on node1 auditor || fail "node1 does not run auditor"
on_node node2 "$B/warden" -d -m "$M" -s "$CTL" -n auditor -f "$AUDITOR_LOCK"
wait_until 60 grep -q "Waiting for the right to run 'auditor'" \
  /vemk_utility/log/KWZID/wm/"$M"/node2/ffdc/mp_auditor_trace.txt || fail "node2 does not wait for auditor"
on_node node1 sh -c 'touch /tmp/stop_ignored /tmp/vemk_state/auditor.unhealthy'
not_running_on() { ! running_on "$@"; }
wait_until 60 not_running_on node1 auditor || fail "node1's warden did not end auditor's run"
if wait_until 8 grep -q '^node2 start ' "$RUNS"; then
  fail "node2 started a second copy of auditor: $(cat "$RUNS")"
fi
on_node node1 "$B/auditor_ctl" -getrunningstate --mountpoint="$M" && fail "auditor no longer runs on node1"
[ "$(cat "$AUDITOR_LOCK")" = node1 ] || fail "auditor's lock file holds '$(cat "$AUDITOR_LOCK")'"

echo "warden on two nodes: ok"
