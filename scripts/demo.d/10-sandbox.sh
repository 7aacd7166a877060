# The archive's fixed paths, a collection mount, and the sibling tools answering.
B=/opt/osprel/vemk/bin
F=/vemk_utility/config/collections.middleware.xml

echo "== The utility file system"
find /vemk_utility | sort

echo
echo "== The collections ($("$B/sum_groups" "$F") of them)"
"$B/list_groups" "$F" | while read -r mount; do
  findmnt -n -o TARGET,FSTYPE "$mount"
  find "$mount/utility" | sort | sed 's/^/  /'
  printf '  log level %s, trace level %s\n' \
    "$("$B/xq_value" collection/logginglevel "$mount/utility/config/collection.xml")" \
    "$("$B/xq_value" collection/tracinglevel "$mount/utility/config/collection.xml")"
  "$B/ShowRegime" "$mount/some document.pdf" && regime=0 || regime=$?
  echo "  compliance regime of its documents: $regime"
done

echo
echo "== This node"
echo "id $("$B/emit_member_tag"), address $("$B/emit_member_addr"), host $("$B/emit_member_fqdn")"
"$B/probe_volume_ready" /vemk_utility && echo "/vemk_utility is mounted"
