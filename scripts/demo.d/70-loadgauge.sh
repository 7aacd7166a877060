# loadgauge: the effective load of each node for each process group, as the process managers ask for it
# before they compete for a singleton, from a workload status of two nodes and the shipped definitions
# (indexer: load 3, group 0; migrator: load 2, group 1).
B=/opt/osprel/vemk/bin

echo
echo "== loadgauge: node loads per process group"
status=/tmp/demo_status.xml
cat >"$status" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<STATUS><COLLECTIONS>
  <COLLECTION TYPE="standard" MOUNT="/vemk_collections/records">
    <NODE ID="node1">
      <COMPONENT TYPE="singleton" NAME="indexer" ENABLED="true" MANAGER_RUNNING="true" RUNNING="true" UNSUCCESSFUL_STARTS="0" UNSUCCESSFUL_START_TIME=""/>
      <COMPONENT TYPE="singleton" NAME="migrator" ENABLED="true" MANAGER_RUNNING="true" RUNNING="true" UNSUCCESSFUL_STARTS="0" UNSUCCESSFUL_START_TIME=""/>
    </NODE>
    <NODE ID="node2">
      <COMPONENT TYPE="singleton" NAME="indexer" ENABLED="true" MANAGER_RUNNING="true" RUNNING="false" UNSUCCESSFUL_STARTS="0" UNSUCCESSFUL_START_TIME=""/>
      <COMPONENT TYPE="singleton" NAME="migrator" ENABLED="true" MANAGER_RUNNING="true" RUNNING="false" UNSUCCESSFUL_STARTS="0" UNSUCCESSFUL_START_TIME=""/>
    </NODE>
  </COLLECTION>
  <COLLECTION TYPE="standard" MOUNT="/vemk_collections/drafts">
    <NODE ID="node2">
      <COMPONENT TYPE="singleton" NAME="migrator" ENABLED="true" MANAGER_RUNNING="true" RUNNING="true" UNSUCCESSFUL_STARTS="0" UNSUCCESSFUL_START_TIME=""/>
    </NODE>
  </COLLECTION>
</COLLECTIONS></STATUS>
XML
echo "node1 runs indexer and migrator of records; node2 runs migrator of drafts"
for node in node1 node2; do
  for group in 0 1; do
    echo "$B/loadgauge --nodeid=$node --group=$group: $(VEMK_DUTY_ROSTER_STATUS=$status "$B/loadgauge" --nodeid=$node --group=$group)"
  done
done
printf 'a node the status does not list: '
VEMK_DUTY_ROSTER_STATUS=$status "$B/loadgauge" --nodeid=node9 --group=0 || echo "exit status $?"
