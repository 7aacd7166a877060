# shepherd: two nodes' collection managers keeping the collections up, one collection disabled and enabled
# again. The two nodes need a sandbox of their own (platform/sandbox/run --nodes), started from this one
# with the same build; 80-shepherd.nodes runs in it.
here=$(cd "$(dirname "$0")" && pwd)
installed=$(readlink /opt/osprel/vemk/bin/shepherd)

echo
echo "== shepherd: two nodes keep every collection up"
"$here/../../platform/sandbox/run" --build "${installed%/sandbox-root/*}" --nodes "node1 node2" \
  --collections "records drafts" -- sh -eu "$here/80-shepherd.nodes"
