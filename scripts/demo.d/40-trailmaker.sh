# trailmaker: the raw audit log of the collection "records" on this node becomes the collection's audit log,
# which the cluster file system then keeps append-only until its retention has passed.
B=/opt/osprel/vemk/bin
M=/vemk_collections/records
A=$M/audit/audit.log

echo
echo "== trailmaker: the raw audit log of $M into its audit log"
"$B/auditpost" -c DEMO -t QDO_EVENT_EXT_DEMO -m "$M" -l "step=trailmaker"
"$B/trailmaker" -m "$M" -a "$A" -c /tmp/changes
echo "$A:"
sed 's/^/  /' "$A"
"$B/dornstate" "$A"
if rm -f "$A" 2>/dev/null; then echo "removed?!"; else echo "rm $A: refused"; fi
if (: >"$A") 2>/dev/null; then echo "truncated?!"; else echo "truncating $A: refused"; fi
