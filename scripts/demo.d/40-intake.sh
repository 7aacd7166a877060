# intake: the policy engine sweeps a directory of the collection "records" and runs the document manager
# on the list it wrote. Each document is committed, retained for a day, its checksum recorded, and handed
# to premigration and indexing, whose lists stay for examination while tracing is on.
B=/opt/osprel/vemk/bin
C=/vemk_collections/records
node=$("$B/emit_member_tag")

mkdir -p "$C/inbox"
for n in 1 2 3; do
  echo "invoice number $n" >"$C/inbox/invoice-$n.txt"
done

echo
echo "== intake: the policy engine lists $C/inbox and runs the document manager on the list"
status=0
"$B/dornsweep" "$C/inbox" --program "$B/intake" --show "-r 86400" --opts "-o $C -a 1 -i 0" --list /tmp/inbox ||
  status=$?
echo "the policy list:"
cat /tmp/inbox
echo "intake ended with status $status"

echo
echo "== each document committed and retained for a day, its ingestion mark 0 (completed)"
"$B/dornstate" "$C"/inbox/*
for doc in "$C"/inbox/*; do
  echo "$doc: ingestion mark $(getfattr --absolute-names --only-values -n archive.RMingesterror "$doc")"
done

echo
echo "== the lists handed to the storage manager and the indexer"
cat "$C/utility/ic/$node/hsm/hsm_inbox"
cat "$C/utility/ic/$node/ext/ext_inbox"
