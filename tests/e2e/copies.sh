# Where each singleton's component runs, seen from the processes themselves: sourced by the fail-over
# scenario and the outage rounds. The sample control script starts a component as a shell whose environment
# names its node (VEMK_NODE) and its pid file (VEMK_PIDFILE, ending in NAME.pid); the sandbox's /proc shows
# the processes of every node.

# One sample: "NAME NODE" for every living component (the shell itself; its children, such as its sleep,
# carry the same environment but are not counted); NODE ends in "*" while the process is stopped. A process
# that ends between the listing of /proc and its reading makes grep exit 2; the scenarios run under set -e,
# which would end the group there and leave the sample without the environments, blind to every component.
sample_components() {
  { grep -s -H . /proc/[0-9]*/stat || :; grep -s -a -o -E 'VEMK_(NODE|PIDFILE)=[^[:cntrl:]]*' /proc/[0-9]*/environ || :; } |
    awk '{ file = $0; sub(/:.*/, "", file); value = substr($0, length(file) + 2); split(file, part, "/"); pid = part[3] }
      file ~ /stat$/ { comm[pid] = value; sub(/^[^(]*\(/, "", comm[pid]); sub(/\).*/, "", comm[pid])
                       state = value; sub(/.*\) /, "", state); stopped[pid] = state ~ /^[Tt]/; next }
      value ~ /^VEMK_NODE=/ { node[pid] = substr(value, 11); next }
      value ~ /^VEMK_PIDFILE=/ { n = split(value, f, "/"); sub(/\.pid$/, "", f[n]); name[pid] = f[n] }
      END { for (pid in name) if (comm[pid] == "sh" && node[pid] != "") print name[pid], node[pid] (stopped[pid] ? "*" : "") }' |
    sort -u
}

# sample_loop OUT NAME...: until OUT.stop exists, appends one line per NAME every 0.2 s: "TIME NAME NODES",
# NODES being the nodes where it lives, joined by commas, or "-" where it lives nowhere.
sample_loop() {
  out=$1
  shift
  while [ ! -e "$out.stop" ]; do
    t=$(date +%s.%3N)
    # A sample that shows nothing is not counted.
    sample=$(sample_components)
    [ -z "$sample" ] || echo "$sample" | awk -v t="$t" -v names="$*" '
      { nodes[$1] = nodes[$1] == "" ? $2 : nodes[$1] "," $2 }
      END { n = split(names, list, " "); for (i = 1; i <= n; i++) print t, list[i], nodes[list[i]] == "" ? "-" : nodes[list[i]] }' >>"$out"
    sleep 0.2
  done
}

# The samples in OUT where a component ran on two nodes or more.
two_copies() { awk '$3 ~ /,/' "$1"; }
