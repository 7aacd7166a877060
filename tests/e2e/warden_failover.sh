#!/bin/sh
# Fail-over end to end on three sandbox nodes: shepherd on each node starts the collection's wardens through
# bring_up_group; the wardens compete for each singleton's right to run with loadgauge as their load
# calculator. A sampler watches every node's processes throughout: no singleton ever runs on two nodes at
# once. A warden killed with SIGKILL leaves its component running, and the warden that shepherd starts anew
# takes it over (message 6235); so does one killed together with its node's shepherd, once shepherd is back.
# When the component dies, and then when its node dies, the singleton starts on another node within the
# health check interval, the back-off that node's warden applied and 5 seconds (more only where a health
# check measured in the same run shows the machine slow); the status files and duty_roster show every node;
# shepherd's balancer moves one of two singletons off the node that runs both, and the cluster's start logs
# no failure to read the workload status. Every wait and time verdict is derived from the settings and from
# what the run measured.
# Runs as: platform/sandbox/run --nodes "node1 node2 node3" -- sh warden_failover.sh
set -eu
B=/opt/osprel/vemk/bin
M=/vemk_collections/c1
NODES="node1 node2 node3"
STATUS=/vemk_utility/load/collections//$M
config=/vemk_utility/config/workloadmanager_config.xml
HEALTH_INTERVAL=1
. "$(dirname "$0")/copies.sh"

now() { date +%s.%3N; }

fail() {
  echo "FAIL: $*" >&2
  for name in indexer migrator; do
    echo "== $name.runs" >&2
    cat "$M/utility/$name.runs" >&2 2>/dev/null || true
  done
  "$B/duty_roster" -status >&2 || true
  echo "== samples with two copies" >&2
  two_copies /tmp/samples >&2 2>/dev/null || true
  exit 1
}

# The longest load calculation that any warden's trace shows so far, in seconds (1 before there is one): the
# heaviest step of the workload daemons, and so the measure of how fast this machine is now.
machine_step() {
  for f in /vemk_utility/log/KWZID/wm/$M/*/ffdc/mp_*_trace.txt; do load_seconds_all "$f" 2>/dev/null; done |
    awk 'BEGIN { max = 1 } $1 > max { max = $1 } END { print max }'
}

# wait_for WHAT COMMAND...: runs COMMAND until it succeeds. It may take the configured intervals (DESIGN
# seconds) and forty of the machine's heaviest steps, measured anew as the wait goes on; then the test fails.
wait_for() {
  what=$1
  shift
  begun=$(date +%s)
  until "$@"; do
    waited=$(($(date +%s) - begun))
    if [ "$waited" -ge "$DESIGN" ]; then
      patience=$(awk -v d="$DESIGN" -v s="$(machine_step)" 'BEGIN { printf "%d", d + 40 * s }')
      [ "$waited" -lt "$patience" ] || fail "$what: not within $patience s"
    fi
    sleep 0.2
  done
}

setting() { sed "s|<$1>[0-9]*<|<$1>$2<|" "$config" >/tmp/config && cp /tmp/config "$config"; }
setting UpdateIntervalSecs 1
setting BalanceIntervalSecs 3
setting AfterBalanceSettlementSecs 5
setting HealthCheckIntervalSecs "$HEALTH_INTERVAL"
setting NumRequiredConsecutiveHealthyVerifies 2
setting LoadUnitBasedFailoverBackoffSecs 1
setting StartFailureBasedFailoverBackoffSecs 1
setting ProcessDeathSettlementPeriodSecs 5
DESIGN=$((1 + 3 + 5 + HEALTH_INTERVAL + 2 + 1 + 1 + 5)) # the settings above, added up

# Traces down to the middle level: the load calculator's run is timed from them.
sed "s|<tracinglevel>[0-9]*<|<tracinglevel>2<|" "$M/utility/config/collection.xml" >/tmp/collection.xml &&
  cp /tmp/collection.xml "$M/utility/config/collection.xml"

# The collection's two singletons of collection_definitions.xml, each balanced in its own group.
cat >"$M/utility/config/wardens" <<WARDENS
-s $B/indexer_ctl -n indexer -f $M/utility/indexer.lock -l $B/loadgauge -g 0
-s $B/migrator_ctl -n migrator -f $M/utility/migrator.lock -l $B/loadgauge -g 1
WARDENS

# The runs of NAME in time order: "NODE start|stop|killed TIME" (the component writes start and stop, the test
# writes killed). A line the test writes after a kill carries the time taken before the kill.
runs() { sort -s -n -k3,3 "$M/utility/$1.runs" 2>/dev/null || true; }

# The node where NAME's component lives now, from its runs; nothing when it does not run.
runs_on() { runs "$1" | awk '$2 == "start" { node = $1 } $2 != "start" { node = "" } END { print node }'; }

# Whether NAME runs on NODE now.
runs_there() { [ "$(runs_on "$1")" = "$2" ]; }

# The start of NAME after TIME on a node other than NODE: "NODE TIME", or nothing yet.
start_after() { runs "$1" | awk -v t="$2" -v not="$3" '$2 == "start" && $3 > t && $1 != not { print $1, $3; exit }'; }
started_after() { [ -n "$(start_after "$@")" ]; }

# Run intervals never overlap: each start follows the stop or death of the run before, on that run's node.
check_runs() {
  runs "$1" | awk -v name="$1" '
    $2 == "start" { if (open != "") { printf "%s started on %s at %s while it ran on %s\n", name, $1, $3, open; bad = 1 }
                    open = $1; next }
    { if (open != $1) { printf "%s: %s on %s at %s, where it did not run\n", name, $2, $1, $3; bad = 1 }
      open = "" }
    END { exit bad }' >&2 || fail "$1 ran on two nodes at once"
}

# The trace of NODE's warden of NAME.
trace() { echo "/vemk_utility/log/KWZID/wm/$M/$1/ffdc/mp_$2_trace.txt"; }

# The back-off that NODE's warden of NAME applied last: load part + failed-start part.
applied_backoff() {
  grep -o 'Backing off [0-9]* seconds for load and [0-9]* seconds for failed starts' "$(trace "$1" "$2")" |
    tail -n 1 | awk '{ print $3 + $8 }'
}

# The seconds that each run of the load calculator took, from the clock of the trace FILE, one line each.
load_seconds_all() {
  awk 'function clock(line, t, p) { t = substr(line, 13, 12); split(t, p, ":"); return p[1] * 3600 + p[2] * 60 + p[3] }
       /running .*loadgauge/ { begun = clock($0) }
       /Returned string from load calculator/ { took = clock($0) - begun; if (took < 0) took += 86400; printf "%.1f\n", took }' "$1"
}

# The seconds that the last run of the load calculator of NODE's warden of NAME took.
load_seconds() { load_seconds_all "$(trace "$1" "$2")" | tail -n 1; }

# The work of one health check of NODE's warden of NAME before the time-of-day T (UTC seconds), from its
# trace: the longest of its last five gaps between two healthy checks, less the interval it sleeps between
# them. The same control-script runs and XML reads make up a fail-over, so this measures their cost here now.
health_pass_seconds() {
  awk -v before="$3" -v interval="$HEALTH_INTERVAL" '
    function clock(line, t, p) { t = substr(line, 13, 12); split(t, p, ":"); return p[1] * 3600 + p[2] * 60 + p[3] }
    /for collection .* healthy$/ { t = clock($0); if (t > before) exit; if (seen) gap[n++ % 5] = t - last; last = t; seen = 1 }
    END { max = 0; for (i in gap) if (gap[i] - interval > max) max = gap[i] - interval; printf "%.2f\n", max }' "$(trace "$1" "$2")"
}

# A fail-over is the detection of the death (at most one health check interval and one check's work), the
# loser's end of its run and the winner's start (a check's work each), and the winner's back-off: allowed are
# the interval, the back-off and 5 s, or PATH_PASSES checks' work where this machine is slow enough that they
# take longer (twice the three checks' work of the path).
PATH_PASSES=6

# kill_and_take_over NAME NODE HOW: kills NAME's component (HOW "component") or NODE itself (HOW "node"), then
# waits for NAME to start on another node and judges the time from the death to that start against the bound
# above.
kill_and_take_over() {
  name=$1 from=$2 how=$3
  # What dies: the component, or every singleton's component that lives on the node.
  lost=$name
  [ "$how" = component ] || for other in indexer migrator; do
    [ "$other" = "$name" ] || ! runs_there "$other" "$from" || lost="$lost $other"
  done
  # The fail-over is timed from the moment the component or the node is dead (dead_at). On a busy machine
  # entering a node may take seconds, and so may the end of a killed node's processes, which a failing
  # node does not spend: both are the test's, not the fail-over's. The runs record the time before.
  killed_at=$(now)
  if [ "$how" = node ]; then
    on_node --kill "$from"
    dead_at=$(cat "$VEMK_SANDBOX_NODES/$from/died")
  else
    dead_at=$(on_node "$from" sh -c "date +%s.%3N; kill -KILL \$(cat /tmp/vemk_state/run$M/$name.pid)")
  fi
  for other in $lost; do echo "$from killed $killed_at" >>"$M/utility/$other.runs"; done
  wait_for "$name started on a node other than $from" started_after "$name" "$killed_at" "$from"
  start=$(start_after "$name" "$killed_at" "$from")
  to=${start% *} started_at=${start#* }
  backoff=$(applied_backoff "$to" "$name")
  [ -n "$backoff" ] || fail "no back-off in $to's trace of $name"
  pass=$(health_pass_seconds "$from" "$name" "$(awk -v t="$killed_at" 'BEGIN { printf "%.3f", t % 86400 }')")
  awk -v a="$dead_at" -v b="$started_at" -v interval="$HEALTH_INTERVAL" -v backoff="$backoff" -v pass="$pass" \
    -v passes="$PATH_PASSES" -v load="$(load_seconds "$to" "$name")" -v what="$name ($how of $from)" -v to="$to" 'BEGIN {
      took = b - a
      allowance = passes * pass > 5 ? passes * pass : 5
      bound = interval + backoff + allowance
      printf "%s: on %s %.1f s after its death (bound %.1f s: interval %d + back-off %d + %.1f; a health check took %.2f s, the winner'"'"'s load calculation %.1f s)\n",
        what, to, took, bound, interval, backoff, allowance, pass, load
      exit took > bound }' || fail "$name took over too late"
}

# duty_roster lists every node with both wardens running, and NAME running exactly where its runs say.
roster_shows() {
  "$B/duty_roster" -status >/tmp/roster.xml 2>/dev/null || return 1
  awk -v nodes="$NODES" -v idx="$(runs_on indexer)" -v mig="$(runs_on migrator)" '
    /<NODE ID=/ { split($0, a, "\""); node = a[2] }
    /<COMPONENT / {
      name = $0; sub(/.* NAME="/, "", name); sub(/".*/, "", name)
      if (name != "indexer" && name != "migrator") next
      where = name == "indexer" ? idx : mig
      want = node == where ? "RUNNING=\"true\"" : "RUNNING=\"false\""
      if (index($0, want) && index($0, "MANAGER_RUNNING=\"true\"")) seen[node] = seen[node] + 1
    }
    END { n = split(nodes, list, " "); for (i = 1; i <= n; i++) if (seen[list[i]] != 2) exit 1 }' /tmp/roster.xml
}

# Each node's status file of NAME says whether it runs there, as the runs say.
status_files_show() {
  for node in $NODES; do
    for name in indexer migrator; do
      want=false
      [ "$(runs_on "$name")" = "$node" ] && want=true
      tr -d '\000' <"$STATUS/$node/$name" 2>/dev/null | grep -q "<managee_is_running>$want<" || return 1
    done
  done
}

# The message log of NODE's warden of NAME, and how often it holds message NUMBER.
messages() { echo "/vemk_utility/log/KWZID/wm/$M/$1/logs/mp_$2_log.txt"; }
message_count() { grep -c "KWZID$3" "$(messages "$1" "$2")" 2>/dev/null || true; }

# The process id (in its node) of NODE's warden of NAME, from its status file.
manager_pid() { tr -d '\000' <"$STATUS/$1/$2" | sed -n 's|.*<manager_pid>\([0-9]*\)<.*|\1|p'; }

# kill_manager NAME NODE [shepherd]: kills NODE's warden of NAME with SIGKILL, with the node's shepherd in the
# same call when asked, and starts shepherd again as the node's service manager would. NAME must keep running
# on NODE without a new start, and the warden that shepherd starts anew must take it over (6235).
kill_manager() {
  name=$1 node=$2 also=${3-}
  taken_over=$(message_count "$node" "$name" 6235)
  starts=$(grep -c " start " "$M/utility/$name.runs")
  old_pid=$(manager_pid "$node" "$name")
  if [ "$also" = shepherd ]; then
    on_node "$node" sh -c 'kill -KILL '"$old_pid"' $(grep -ls "^shepherd$" /proc/[0-9]*/comm | cut -d/ -f3)'
    on_node "$node" "$B/shepherd" --daemonize --balance
  else
    on_node "$node" kill -KILL "$old_pid"
  fi
  again() { [ "$(message_count "$node" "$name" 6235)" -gt "$taken_over" ]; }
  wait_for "$name taken over on $node after its warden was killed" again
  runs_there "$name" "$node" || fail "$name no longer runs on $node"
  [ "$(grep -c " start " "$M/utility/$name.runs")" = "$starts" ] || fail "$name was started again"
  [ "$(manager_pid "$node" "$name")" != "$old_pid" ] || fail "no new warden of $name on $node"
  echo "$name (warden${also:+ and $also} of $node killed): taken over on $node, still running"
}

# Every node's processes are sampled from now on.
sample_loop /tmp/samples indexer migrator &
sampler=$!

# node1 alone first: it takes both singletons.
on_node node1 "$B/shepherd" --daemonize --balance
wait_for "indexer running on node1" runs_there indexer node1
wait_for "migrator running on node1" runs_there migrator node1

# node2 and node3 join; node1's balancer stops one singleton (migrator, the one of the higher group), which
# another node takes over; indexer stays on node1.
for node in node2 node3; do on_node "$node" "$B/shepherd" --daemonize --balance; done
moved() { [ -n "$(runs_on migrator)" ] && [ "$(runs_on migrator)" != node1 ]; }
wait_for "migrator moved off node1" moved
runs migrator | grep -q '^node1 stop ' || fail "migrator left node1 without being stopped there"
runs_there indexer node1 || fail "indexer left node1"
wait_for "status files of every node" status_files_show
wait_for "duty_roster -status showing every node" roster_shows
# The wardens and balancers of the cluster's start read every status file whole: no load calculation and no
# balancing round failed on one (6221, 6414, 6426).
start_errors=$(grep -rlE 'KWZID(6221|6414|6426)E' /vemk_utility/log/KWZID 2>/dev/null || true)
[ -z "$start_errors" ] || fail "status not read at the cluster's start: $(grep -rhE 'KWZID(6221|6414|6426)E' $start_errors)"

# indexer's component dies, then the node that took it over dies.
kill_and_take_over indexer node1 component
kill_and_take_over indexer "$to" node

# Managers die while their components run: indexer's warden alone, then migrator's warden with its shepherd.
kill_manager indexer "$to"
kill_manager migrator "$(runs_on migrator)" shepherd

: >/tmp/samples.stop
wait "$sampler"
grep -q ' indexer node1$' /tmp/samples || fail "the sampler never saw indexer on node1"
[ -z "$(two_copies /tmp/samples)" ] || fail "two copies at once: $(two_copies /tmp/samples | head -n 5)"
check_runs indexer
check_runs migrator
echo "fail-over on three nodes: ok ($(wc -l </tmp/samples) samples, none with two copies)"
