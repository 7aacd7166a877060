# attrfs: the archive used through its file system. A document of the collection "records" is
# annotated, committed and retained for an hour by writing its metafile; the document then refuses
# every change, a changed system field is refused, and the raw audit log holds the retention events.
B=/opt/osprel/vemk/bin
C=/vemk_collections/records
M=/tmp/attrfs
doc="$C/contract.txt"
raw="$C/utility/raw_logs/$("$B/emit_member_tag").rawlog"
msglog="/vemk_utility/log/KWZID/mf/$C/$("$B/emit_member_tag")/logs/mf_log.txt"

mkdir -p "$M"
"$B/attrfs" "$M" -o "colmnt=$C,allow_other"
trap 'umount "$M"' EXIT
echo "signed by both parties" >"$doc"

echo
echo "== attrfs: $C mounted at $M; the metafile of a fresh document"
cat "$M$doc"

echo
echo "== annotated, committed and retained for an hour through its metafile"
cat >"$M$doc" <<'METAFILE'
<?xml version="1.0" encoding="UTF-8" ?>
<fields>
<_USER_author_>Smith &amp; Sons</_USER_author_>
<_USER_department_>Legal</_USER_department_>
<_EVENT_setRetention_>3600</_EVENT_setRetention_>
<_EVENT_commit_></_EVENT_commit_>
</fields>
METAFILE
cat "$M$doc"
"$B/dornstate" "$doc"
ls -l "$doc"

echo
echo "== the document refuses every change"
(echo "an addendum" >>"$doc") 2>/dev/null && echo "append accepted" || echo "append refused"
rm -f "$doc" 2>/dev/null && echo "removal accepted" || echo "removal refused"

echo
echo "== a changed system field is refused"
sed 's/<_SYSTEM_minimumRetention_>2/<_SYSTEM_minimumRetention_>3/' "$M$doc" >/tmp/changed.xml
cp /tmp/changed.xml "$M$doc" 2>/dev/null && echo "change accepted" || echo "change refused"
grep KWZID5039E "$msglog" | tail -n 1

echo
echo "== attrdump prints the same metafile"
"$B/attrdump" "$C" "$doc" | cmp - "$M$doc" && echo "identical"

echo
echo "== the raw audit records of the commit and the retention"
grep -E 'COMMIT_DOCUMENT|TIME_RETENTION' "$raw" | sed 's/^/  /'
