#!/bin/sh
# What an idle cluster costs each node: three sandbox nodes, each with its shepherd (balancing), manage
# three singletons (indexer and migrator of c1, indexer of c2) with loadgauge as their wardens' load
# calculator and the shipped settings (10 s health checks). Once every singleton runs somewhere and the
# balancer has settled, the CPU time and the new processes of every node are counted over windows of
# WINDOW seconds, scaled to a minute: the node running singletons has them health-checked, the others wait
# for their rights to run.
#
# Printed: each window's figures per node, the medians over nodes and windows, and on the last line
# "OURS GOAL": the median CPU seconds a minute against what an idle node may cost, 3 CPU seconds a minute.
# Runs as: platform/sandbox/run --nodes "node1 node2 node3" --collections "c1 c2" -- sh warden_idle_bench.sh
set -eu
B=/opt/osprel/vemk/bin
NODES="node1 node2 node3"
WINDOWS=${WARDEN_IDLE_WINDOWS:-3}
WINDOW=${WARDEN_IDLE_WINDOW:-60}
GOAL_CPU=3
STATUS=/vemk_utility/load/collections

for c in c1 c2; do
  M=/vemk_collections/$c
  {
    echo "-s $B/indexer_ctl -n indexer -f $M/utility/indexer.lock -l $B/loadgauge -g 0"
    [ "$c" = c2 ] || echo "-s $B/migrator_ctl -n migrator -f $M/utility/migrator.lock -l $B/loadgauge -g 1"
  } >"$M/utility/config/wardens"
done
SINGLETONS="c1/indexer c1/migrator c2/indexer"

wait_until() {
  limit=$1
  shift
  begun=$(date +%s)
  until "$@"; do
    [ $(($(date +%s) - begun)) -lt "$limit" ] || { echo "bench: gave up waiting for: $*" >&2; exit 1; }
    sleep 1
  done
}

# Where a singleton runs: the nodes whose status file says so.
running_nodes() {
  for node in $NODES; do
    tr -d '\000' 2>/dev/null <"$STATUS//vemk_collections/${1%/*}/$node/${1#*/}" |
      grep -q '<managee_is_running>true<' && echo "$node"
  done
}
# Each singleton on exactly one node, and where: "c1/indexer=node1 ...".
placement() {
  for s in $SINGLETONS; do
    where=$(running_nodes "$s" | tr '\n' ' ')
    printf '%s=%s;' "$s" "$where"
  done
}
settled() {
  for s in $SINGLETONS; do
    [ "$(running_nodes "$s" | wc -l)" -eq 1 ] || return 1
  done
}

# CPU ticks of every process of NODE, with those of the children it reaped, and the last process id given
# out there. A process gone since the last count was reaped by one still there (the node's first process
# reaps orphans), so the difference of two counts is what the node spent between them. The components
# themselves (the sample control script's shells, named by VEMK_PIDFILE in their environment, with the
# one-second sleeps they reap) are the site's work, not the workload manager's, and are not counted.
count_node() {
  on_node "$1" sh -c 'cat /proc/sys/kernel/ns_last_pid; grep -l -s -a VEMK_PIDFILE= /proc/[0-9]*/environ
                      cat /proc/[0-9]*/stat 2>/dev/null' |
    awk 'NR == 1 { pid = $1; next }
         /^\/proc\// { split($0, part, "/"); component[part[3]] = 1; next }
         !($1 in component) { sub(/^.*\) /, ""); ticks += $12 + $13 + $14 + $15 }
         END { print ticks, pid }'
}

TICKS=$(getconf CLK_TCK)
for node in $NODES; do on_node "$node" "$B/shepherd" --daemonize --balance; done
wait_until 600 settled
# The balancer may move a singleton in its first minutes; the windows begin once the placement has held
# for a balance interval.
stable_since=$(date +%s) last=$(placement)
while [ $(($(date +%s) - stable_since)) -lt 70 ]; do
  sleep 5
  now=$(placement)
  [ "$now" = "$last" ] || { stable_since=$(date +%s); last=$now; }
  settled || wait_until 600 settled
done
echo "placement: $last"

# The wardens that wait on each node: those of the singletons running elsewhere.
waiting() { for s in $SINGLETONS; do running_nodes "$s" | grep -qx "$1" || echo "$s"; done | wc -l; }

: >/tmp/cpu
: >/tmp/procs
w=0
while [ "$w" -lt "$WINDOWS" ]; do
  for node in $NODES; do count_node "$node" >"/tmp/before.$node"; done
  sleep "$WINDOW"
  line="window $w:"
  for node in $NODES; do
    count_node "$node" >"/tmp/after.$node"
    read -r t0 p0 <"/tmp/before.$node"
    read -r t1 p1 <"/tmp/after.$node"
    cpu=$(awk -v a="$t0" -v b="$t1" -v hz="$TICKS" -v w="$WINDOW" 'BEGIN { printf "%.2f", (b - a) / hz * 60 / w }')
    # The two counts' own processes (on_node's, the shell's and the tools') are not the node's work.
    procs=$(awk -v a="$p0" -v b="$p1" -v w="$WINDOW" 'BEGIN { printf "%d", (b - a - 4) * 60 / w }')
    echo "$cpu" >>/tmp/cpu
    echo "$procs" >>/tmp/procs
    line="$line $node $cpu CPU s, $procs processes a minute ($(waiting "$node") waiting);"
  done
  echo "$line"
  settled || { echo "bench: a singleton stopped during the window: $(placement)" >&2; exit 1; }
  w=$((w + 1))
done

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
cpu=$(median </tmp/cpu)
procs=$(median </tmp/procs)
echo "idle node: $cpu CPU s and $procs new processes a minute (median of $WINDOWS windows x 3 nodes; the CPU time without the components' own, the processes with their one-second sleeps)"
echo "$cpu $GOAL_CPU"
