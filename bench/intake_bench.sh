# intake on 10,000 documents of 64 KiB on a dornfs collection mount (commit, time-based retention,
# checksum, premigration and index lists, with the policy list written beforehand), against md5sum over
# the same kind of files feeding one setfattr --restore that writes the same attributes, and one chmod
# that takes the write permission away as the commit does. Runs inside the
# sandbox; ours and the peer alternate, five runs each, on fresh documents, and the last line holds the
# two medians in seconds: "OURS PEER".
# The peer is the floor of the changes intake leaves, not the same work: intake's audit events, control
# calls, surrogate lock, ingestion-error marks and generation lookup per document have no peer (README.md).
set -eu
B=/opt/osprel/vemk/bin
C=/vemk_collections/c1
runs=5
documents=10000

now() { date +%s.%N; }
elapsed() { awk -v start="$1" -v end="$(now)" 'BEGIN { printf "%.3f\n", end - start }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Fresh documents of 64 KiB in directory $1 (not timed).
make_documents() {
  mkdir -p "$1"
  head -c $((documents * 65536)) /dev/zero | (cd "$1" && split -b 65536 -a 5 -d - doc)
}

: >/tmp/ours.times
: >/tmp/peer.times
for run in $(seq $runs); do
  make_documents "$C/ours$run"
  "$B/dornsweep" "$C/ours$run" --program /bin/true --show "-r 0" --list "/tmp/list$run"
  start=$(now)
  "$B/intake" LIST "/tmp/list$run" -o "$C" -a 1 -i 0 -d0 -l0
  elapsed "$start" >>/tmp/ours.times
  rm -rf "$C/ours$run"

  make_documents "$C/peer$run"
  start=$(now)
  md5sum "$C/peer$run"/* |
    awk -v retained="$(date -u '+%F %T')" -v epoch="$(printf '%016x' "$(date +%s)")" '{
      printf "# file: %s\narchive.RMmd5sum=\"%s\"\narchive.RMingesterror=\"0\"\n", $2, $1
      printf "archive.RMretained=\"%s\"\narchive.RMtmepoch=0x00000001%s\n", retained, epoch
      printf "archive.RMtmduration=0x000000010000000000000000\n\n"
    }' | setfattr --restore=-
  chmod a-w "$C/peer$run"/*
  elapsed "$start" >>/tmp/peer.times
  # The pipeline's status is setfattr's alone: the last document must carry its checksum.
  getfattr --absolute-names --only-values -n archive.RMmd5sum "$C/peer$run/doc$(printf '%05d' $((documents - 1)))" | grep -q .
  rm -rf "$C/peer$run"
done
echo "$(median </tmp/ours.times) $(median </tmp/peer.times)"
