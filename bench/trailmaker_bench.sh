#!/bin/sh
# trailmaker converting a raw log of 1,000,000 mixed events (kernel events on documents of the collection
# and user messages) on the dornfs collection /vemk_collections/c1, against the audit tools' search program
# reading the same log into CSV ("ausearch --input LOG --format csv"). Runs inside the sandbox. Five runs
# of each, alternating; prints the medians of the peak memory (KiB) as "ratio memory OURS PEER" and, on the
# last line, of the times: "OURS PEER" in seconds. Neither side's memory may grow with the log.
set -eu
export LC_ALL=C
mount=/vemk_collections/c1
raw=/tmp/bench.rawlog
runs=5
command -v ausearch >/dev/null || { echo "trailmaker_bench: ausearch is missing (package auditd)" >&2; exit 1; }

# Explicit commit, so the kernel events give audit lines and deletions, and the user messages audit lines.
cat >"$mount/utility/config/collection.xml" <<XML
<collection><logginglevel>1</logginglevel><tracinglevel>0</tracinglevel><implcommit>false</implcommit>
<timeout>60</timeout><scanepoch_hrs>24</scanepoch_hrs><auditLogRetentionDays>3650</auditLogRetentionDays></collection>
XML
mkdir -p "$mount/data"
awk -v data="$mount/data" 'BEGIN {
  print "### Audit Log Start ###"
  calls[0] = "syscall=2 success=yes exit=3"; calls[1] = "syscall=87 success=yes exit=0"
  calls[2] = "syscall=90 success=yes exit=0 a1=124"; calls[3] = "syscall=87 success=no exit=-2"
  for (i = 1; i <= 1000000; i++) {
    h = sprintf("msg=audit(%d.%03d:%d): ", 1700000000 + int(i / 1000), i % 1000, i)
    if (i % 5 == 0) {
      printf "type=USER %spid=9 uid=0 auid=4294967295 ses=4294967295 msg=\047type=QDO_EVENT_EXT_COMMIT_DOCUMENT_CONFIRM component=RETENTION MANAGER colmnt=/vemk_collections/c1 nodeid=node1 path=%s/doc%d rc=0: exe=\"/opt/osprel/vemk/bin/intake\" hostname=? addr=? terminal=? res=success\047\n", h, data, i
      continue
    }
    printf "type=SYSCALL %sarch=c000003e %s a0=0 a2=0 a3=0 items=1 ppid=1 pid=321 auid=0 uid=0 gid=0 euid=0 suid=0 fsuid=0 egid=0 sgid=0 fsgid=0 tty=pts0 ses=1 comm=\"cat\" exe=\"/usr/bin/cat\" key=(null)\n", h, calls[i % 4]
    printf "type=CWD %scwd=\"/\"\n", h
    printf "type=PATH %sitem=0 name=\"%s/doc%d\" inode=%d dev=08:01 mode=0100644 ouid=0 ogid=0 xattr_info=\"\047archive.INdocid\047=01000000000102030405060708090a0b0c0d0e0f2a000000\"\n", h, data, i, i + 100
  }
  print "### Audit log closed by rotation mechanism ###"
}' >"$raw"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Runs a command under GNU time, appending its elapsed seconds to $1 and its peak memory (KiB) to $1.mem.
measure() {
  out=$1
  shift
  /usr/bin/time -o /tmp/bench.time -f "%e %M" "$@" || return 1
  read -r seconds kib </tmp/bench.time
  echo "$seconds" >>"$out"
  echo "$kib" >>"$out.mem"
}
ours_times=/tmp/ours.times
peer_times=/tmp/peer.times
: >"$ours_times"
: >"$ours_times.mem"
: >"$peer_times"
: >"$peer_times.mem"
i=0
while [ $i -lt $runs ]; do
  i=$((i + 1))
  # A -r file converted whole stays converted; each run converts it afresh.
  rm -f "$raw.resume"
  measure "$ours_times" /opt/osprel/vemk/bin/trailmaker -m "$mount" -r "$raw" -a "$mount/audit/bench$i.log" \
    -c /tmp/bench.clog || { echo "trailmaker_bench: trailmaker failed" >&2; exit 1; }
  measure "$peer_times" sh -c 'exec ausearch --input "$1" --format csv >/tmp/bench.csv 2>/dev/null' sh "$raw" ||
    { echo "trailmaker_bench: ausearch failed" >&2; exit 1; }
done
echo "audit lines: $(wc -l <"$mount/audit/bench1.log"), deletions: $(wc -l </tmp/bench.clog_sync), csv lines: $(wc -l </tmp/bench.csv)"
echo "ratio memory $(median <"$ours_times.mem") $(median <"$peer_times.mem")"
echo "$(median <"$ours_times") $(median <"$peer_times")"
