# auditpost: one audit event for every collection, as the collection manager sends at start, and the
# records it left in each collection's raw audit log for this node.
B=/opt/osprel/vemk/bin
F=/vemk_utility/config/collections.middleware.xml

echo
echo "== auditpost: an event for every collection"
"$B/auditpost" -c WLM -t QDO_EVENT_EXT_MANAGING_COLLECTIONS -a -l "step=demo"
"$B/list_groups" "$F" | while read -r mount; do
  raw="$mount/utility/raw_logs/$("$B/emit_member_tag").rawlog"
  echo "$raw:"
  sed 's/^/  /' "$raw"
done
