#!/bin/sh
# Outages of a singleton under each kind of fault, measured by hand (not a test of the suite: it takes some
# ten minutes). Three sandbox nodes run shepherd and the wardens of two singletons with the fail-over
# scenario's short intervals; every node's processes are sampled every 0.2 s. Each round waits until the
# cluster is settled, makes one fault on the node that runs indexer, and measures from the samples how long
# indexer ran nowhere (a stopped process does not run) and how many samples showed two copies of a singleton.
# Prints one line per kind: rounds, outage min/median/max in seconds, samples with two copies.
# Runs as: platform/sandbox/run --build BUILD --nodes "node1 node2 node3" -- sh bench/failover_outages.sh [ROUNDS]
set -eu
ROUNDS=${1:-5}
KINDS=${KINDS:-component warden shepherd warden+shepherd warden+component node node-stop}
B=/opt/osprel/vemk/bin
M=/vemk_collections/c1
NODES="node1 node2 node3"
STOPPED_SECONDS=20
config=/vemk_utility/config/workloadmanager_config.xml
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/e2e/copies.sh"

setting() { sed "s|<$1>[0-9]*<|<$1>$2<|" "$config" >/tmp/config && cp /tmp/config "$config"; }
setting UpdateIntervalSecs 1
setting BalanceIntervalSecs 3
setting AfterBalanceSettlementSecs 5
setting HealthCheckIntervalSecs 1
setting NumRequiredConsecutiveHealthyVerifies 2
setting LoadUnitBasedFailoverBackoffSecs 1
setting StartFailureBasedFailoverBackoffSecs 1
setting ProcessDeathSettlementPeriodSecs 5
cat >"$M/utility/config/wardens" <<WARDENS
-s $B/indexer_ctl -n indexer -f $M/utility/indexer.lock -l $B/loadgauge -g 0
-s $B/migrator_ctl -n migrator -f $M/utility/migrator.lock -l $B/loadgauge -g 1
WARDENS

now() { date +%s.%3N; }

# The node where indexer runs in the last sample, nothing when it runs nowhere or on more than one.
indexer_node() { awk '$2 == "indexer" { last = $3 } END { if (last !~ /[-,*]/) print last }' /tmp/samples; }

# The processes of node NAME, seen from outside: those of its PID namespace.
node_pids() {
  ns=$(readlink "/proc/$(cat "$VEMK_SANDBOX_NODES/$1/pid")/ns/pid")
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/ns/pid" 2>/dev/null)" = "$ns" ] && echo "${p#/proc/}"
  done
  return 0
}

# The pid in NODE of its process named COMM (the first one).
pid_of() { on_node "$1" sh -c "grep -ls '^$2\$' /proc/[0-9]*/comm | head -n 1 | cut -d/ -f3"; }
warden_of_indexer() { tr -d '\000' <"/vemk_utility/load/collections//$M/$1/indexer" | sed -n 's|.*<manager_pid>\([0-9]*\)<.*|\1|p'; }

# Settled: indexer runs on one node, and every node has both wardens and its shepherd.
settled() {
  [ -n "$(indexer_node)" ] || return 1
  for node in $NODES; do
    [ "$(on_node "$node" sh -c 'grep -lsx warden /proc/[0-9]*/comm | wc -l')" -ge 2 ] || return 1
    [ -n "$(pid_of "$node" shepherd)" ] || return 1
  done
}
# wait_settled [SINCE]: settled as seen by a sample taken after SINCE (the end of the fault).
sampled_after() { awk -v t="$1" '$1 > t { found = 1 } END { exit !found }' /tmp/samples 2>/dev/null; }
wait_settled() {
  until sampled_after "${1:-0}" && settled; do sleep 0.5; done
  sleep 2
}

# fault KIND NODE: makes the fault and restores what an operator's service manager would (shepherd started
# again, a killed node started again, a stopped node continued).
fault() {
  node=$2
  case $1 in
    component) on_node "$node" sh -c "kill -KILL \$(cat /tmp/vemk_state/run$M/indexer.pid)" ;;
    warden) on_node "$node" kill -KILL "$(warden_of_indexer "$node")" ;;
    shepherd)
      on_node "$node" kill -KILL "$(pid_of "$node" shepherd)"
      on_node "$node" "$B/shepherd" --daemonize ;;
    warden+shepherd)
      on_node "$node" kill -KILL "$(warden_of_indexer "$node")" "$(pid_of "$node" shepherd)"
      on_node "$node" "$B/shepherd" --daemonize ;;
    warden+component)
      on_node "$node" sh -c "kill -KILL $(warden_of_indexer "$node") \$(cat /tmp/vemk_state/run$M/indexer.pid)" ;;
    node)
      on_node --kill "$node"
      on_node "$node" "$B/shepherd" --daemonize ;;
    node-stop)
      # Twice: a process forked while the first signals went out is stopped by the second.
      kill -STOP $(node_pids "$node") 2>/dev/null || true
      kill -STOP $(node_pids "$node") 2>/dev/null || true
      sleep "$STOPPED_SECONDS"
      kill -CONT $(node_pids "$node") 2>/dev/null || true ;;
  esac
}

# The longest time after FROM in which indexer ran nowhere: from the last sample that showed it running to
# the next one that did, where a sample between them showed it running nowhere or the next one shows it
# elsewhere (it cannot move without stopping).
outage_after() {
  awk -v from="$1" '$2 != "indexer" { next }
    { up = $3 !~ /^-$/ && $3 ~ /[^*,]$|[^*],/ }
    $1 < from { if (up) { last_up = $1; where = $3 } next }
    up { if ((down || $3 != where) && $1 - last_up > worst) worst = $1 - last_up; down = 0; last_up = $1; where = $3; next }
    { down = 1 }
    END { printf "%.1f\n", worst }' /tmp/samples
}

sample_loop /tmp/samples indexer migrator &
sampler=$!
for node in $NODES; do on_node "$node" "$B/shepherd" --daemonize; done
wait_settled

: >/tmp/results
for kind in $KINDS; do
  round=0
  while [ "$round" -lt "$ROUNDS" ]; do
    node=$(indexer_node)
    [ -n "$node" ] || { wait_settled; continue; }
    round=$((round + 1))
    faulted=$node
    at=$(now)
    fault "$kind" "$node"
    wait_settled "$(now)"
    echo "$kind $(outage_after "$at")" >>/tmp/results
    echo "$kind round $round on $faulted: outage $(tail -n 1 /tmp/results | cut -d' ' -f2) s" >&2
  done
done
: >/tmp/samples.stop
wait "$sampler"

echo "kind rounds outage_min outage_median outage_max (s); samples with two copies: $(two_copies /tmp/samples | wc -l) of $(wc -l </tmp/samples)"
for kind in $KINDS; do
  awk -v k="$kind" '$1 == k { print $2 }' /tmp/results | sort -n |
    awk -v k="$kind" '{ v[NR] = $1 } END { printf "%s %d %.1f %.1f %.1f\n", k, NR, v[1], v[int((NR + 1) / 2)], v[NR] }'
done
