# reaper: the document expirer deletes a document whose retention has run out and refuses one that is
# still retained; the audit records and its trace show both.
B=/opt/osprel/vemk/bin
C=/vemk_collections/records
M=/tmp/reaper-attrfs
node=$("$B/emit_member_tag")
raw="$C/utility/raw_logs/$node.rawlog"
trace="/vemk_utility/log/KWZID/dm/$C/$node/ffdc/de_trace.txt"

# retain DOC SECONDS: commits DOC and retains it for SECONDS, through its metafile.
retain() {
  printf '<fields>\n<_EVENT_setRetention_>%s</_EVENT_setRetention_>\n<_EVENT_commit_></_EVENT_commit_>\n</fields>\n' \
    "$2" >"$M$1"
}

mkdir -p "$M"
"$B/attrfs" "$M" -o "colmnt=$C,allow_other"
trap 'umount "$M"' EXIT
echo "minutes of a meeting" >"$C/minutes.txt"
echo "a lease" >"$C/lease.txt"
retain "$C/minutes.txt" 1
retain "$C/lease.txt" 3600
sleep 2

echo
echo "== reaper: the minutes' retention has run out, the lease is retained for an hour"
"$B/dornstate" "$C/minutes.txt" "$C/lease.txt"
printf '%s\n' "$C/minutes.txt" "$C/lease.txt" >/tmp/expired.list
"$B/reaper" "$C" /tmp/expired.list && echo "reaper exit status 0"
for doc in "$C/minutes.txt" "$C/lease.txt"; do
  [ -e "$doc" ] && echo "$doc kept" || echo "$doc deleted"
done

echo
echo "== the audit records of the deletion and of the refused one"
grep DELETE_EXPIRED_DOCUMENT "$raw" | sed 's/^/  /'
echo "== the expirer's trace"
grep -E 'unlink failed|Successfully deleted' "$trace" | sed 's/^/  /'
