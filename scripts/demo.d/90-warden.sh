# warden: a singleton component kept running on one node of three, failing over when its component dies and
# when its node dies, and moved by the balancer off the node that runs two singletons. The three nodes need
# a sandbox of their own (platform/sandbox/run --nodes), started from this one with the same build;
# 90-warden.nodes runs in it.
here=$(cd "$(dirname "$0")" && pwd)
installed=$(readlink /opt/osprel/vemk/bin/warden)

echo
echo "== warden: singletons that fail over between three nodes"
"$here/../../platform/sandbox/run" --build "${installed%/sandbox-root/*}" --nodes "node1 node2 node3" \
  --collections "records" -- sh -eu "$here/90-warden.nodes"
