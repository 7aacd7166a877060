#!/bin/sh
# loadgauge against a dash script doing the same work the same way: one node's effective load for one
# process group, from the same workload status (20 collections x 4 nodes x 3 components) and the same
# singleton definitions. Both run the status script (here printing the prepared status) once, then one
# XML tool process per value they read, as loadgauge does when it walks them: xq_kids for the collection
# types, xq_value for each definition's values, xq_attr for each attribute of the status. The ratio is
# what loadgauge adds around those tool runs. A one-stylesheet xsltproc computes the expected answer
# (not timed). Runs inside the sandbox; five alternating runs each, medians. Last line: "OURS PEER" in
# seconds.
set -eu
work=/tmp/loadgauge_bench
mkdir -p "$work"
defs=/vemk_utility/config/collection_definitions.xml

# The shipped definitions: type "standard" with the singletons indexer (load 3, group 0) and migrator
# (load 2, group 1) and the component auditor of another kind.
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<STATUS><COLLECTIONS>'
  c=1
  while [ $c -le 20 ]; do
    echo "<COLLECTION TYPE=\"standard\" MOUNT=\"/vemk_collections/b$c\">"
    for n in 1 2 3 4; do
      # Each singleton runs on one node of its collection and waits on the others.
      idx=false mig=false
      [ $(((c + n) % 4)) -eq 0 ] && idx=true
      [ $(((c + 2 * n) % 4)) -eq 1 ] && mig=true
      echo "<NODE ID=\"node$n\">"
      echo "<COMPONENT TYPE=\"singleton\" NAME=\"indexer\" ENABLED=\"true\" MANAGER_RUNNING=\"true\" RUNNING=\"$idx\" UNSUCCESSFUL_STARTS=\"0\" UNSUCCESSFUL_START_TIME=\"\"/>"
      echo "<COMPONENT TYPE=\"singleton\" NAME=\"migrator\" ENABLED=\"true\" MANAGER_RUNNING=\"true\" RUNNING=\"$mig\" UNSUCCESSFUL_STARTS=\"0\" UNSUCCESSFUL_START_TIME=\"\"/>"
      echo "<COMPONENT TYPE=\"everywhere\" NAME=\"auditor\" ENABLED=\"true\" MANAGER_RUNNING=\"true\" RUNNING=\"true\" UNSUCCESSFUL_STARTS=\"0\" UNSUCCESSFUL_START_TIME=\"\"/>"
      echo "</NODE>"
    done
    echo "</COLLECTION>"
    c=$((c + 1))
  done
  echo '</COLLECTIONS></STATUS>'
} >"$work/status.xml"

cat >"$work/load.xsl" <<XSL
<?xml version="1.0"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="text"/>
  <xsl:param name="node"/>
  <xsl:param name="group"/>
  <xsl:variable name="status" select="/"/>
  <xsl:template match="/">
    <xsl:call-template name="total">
      <xsl:with-param name="defs"
        select="document('$defs')/DEFINITIONS/*/COMPONENT[TYPE='singleton' and number(BALANCING/GROUP) &lt;= \$group]"/>
      <xsl:with-param name="acc" select="0"/>
    </xsl:call-template>
    <xsl:text>&#10;</xsl:text>
  </xsl:template>
  <!-- The sum over the definitions of LOAD times the running instances of it on the node. -->
  <xsl:template name="total">
    <xsl:param name="defs"/>
    <xsl:param name="acc"/>
    <xsl:choose>
      <xsl:when test="\$defs">
        <xsl:variable name="d" select="\$defs[1]"/>
        <xsl:variable name="n" select="count(\$status/STATUS/COLLECTIONS/COLLECTION[@TYPE=name(\$d/..)]/NODE[@ID=\$node]/COMPONENT[@TYPE='singleton' and @NAME=\$d/NAME and @MANAGER_RUNNING='true' and @RUNNING='true'])"/>
        <xsl:call-template name="total">
          <xsl:with-param name="defs" select="\$defs[position() &gt; 1]"/>
          <xsl:with-param name="acc" select="\$acc + \$n * number(\$d/BALANCING/LOAD)"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="\$acc"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>
</xsl:stylesheet>
XSL

export VEMK_DUTY_ROSTER_STATUS="$work/status.xml"
B=/opt/osprel/vemk/bin
NODE=node2
GROUP=1
# A node remembers the last walk of an unchanged status and definitions (/run/vemk/walk_memo): ours()
# forgets it first, so that every run walks as the peer does; remembered() is the run of a quiet cluster.
ours() { rm -f /run/vemk/walk_memo/*; "$B/loadgauge" --nodeid=$NODE --group=$GROUP; }
remembered() { "$B/loadgauge" --nodeid=$NODE --group=$GROUP; }
expected() { xsltproc --stringparam node $NODE --param group $GROUP "$work/load.xsl" "$work/status.xml"; }

# The peer: the definitions' singletons ("TYPE NAME LOAD GROUP" lines), then the walk over the status,
# reading every attribute that loadgauge reads, adding the load of each running, managed singleton of
# the node whose group is not above the one asked for. A tool's failure ends a list early and so shows
# as a wrong answer.
peer() {
  status=$(mktemp /tmp/loadgauge_peer.XXXXXX)
  "$B/duty_roster" -status >"$status"
  singletons=
  for t in $("$B/xq_kids" DEFINITIONS "$defs"); do
    i=1
    while kind=$("$B/xq_value" "DEFINITIONS/$t/COMPONENT[$i]/TYPE" "$defs"); do
      d="DEFINITIONS/$t/COMPONENT[$i]"
      if [ "$kind" = singleton ]; then
        name=$("$B/xq_value" "$d/NAME" "$defs")
        "$B/xq_value" "$d/CONTROL" "$defs" >/dev/null
        "$B/xq_value" "$d/BALANCING/INERTIA" "$defs" >/dev/null
        load=$("$B/xq_value" "$d/BALANCING/LOAD" "$defs")
        group=$("$B/xq_value" "$d/BALANCING/GROUP" "$defs")
        singletons="$singletons$t $name $load $group
"
      fi
      i=$((i + 1))
    done
  done
  total=0
  c=1
  while type=$("$B/xq_attr" "STATUS/COLLECTIONS/COLLECTION[$c]" TYPE "$status"); do
    cp="STATUS/COLLECTIONS/COLLECTION[$c]"
    "$B/xq_attr" "$cp" MOUNT "$status" >/dev/null
    n=1
    while id=$("$B/xq_attr" "$cp/NODE[$n]" ID "$status"); do
      k=1
      while kind=$("$B/xq_attr" "$cp/NODE[$n]/COMPONENT[$k]" TYPE "$status"); do
        q="$cp/NODE[$n]/COMPONENT[$k]"
        name=$("$B/xq_attr" "$q" NAME "$status")
        enabled=$("$B/xq_attr" "$q" ENABLED "$status")
        managed=$("$B/xq_attr" "$q" MANAGER_RUNNING "$status")
        running=false
        [ "$managed" != true ] || running=$("$B/xq_attr" "$q" RUNNING "$status")
        if [ "$enabled" = true ] && [ "$managed" = true ] && [ "$running" != true ]; then
          starts=$("$B/xq_attr" "$q" UNSUCCESSFUL_STARTS "$status")
          [ "$starts" = 0 ] || "$B/xq_attr" "$q" UNSUCCESSFUL_START_TIME "$status" >/dev/null
        fi
        if [ "$kind" = singleton ] && [ "$id" = $NODE ] && [ "$managed" = true ] && [ "$running" = true ]; then
          def=$(printf '%s' "$singletons" | grep "^$type $name ")
          set -- $def
          [ "$4" -gt $GROUP ] || total=$((total + $3))
        fi
        k=$((k + 1))
      done
      n=$((n + 1))
    done
    c=$((c + 1))
  done
  rm -f "$status"
  echo "$total"
}

want=$(expected)
got=$(ours)
[ "$got" = "$want" ] || { echo "loadgauge_bench: loadgauge printed '$got', xsltproc '$want'" >&2; exit 1; }
got=$(peer)
[ "$got" = "$want" ] || { echo "loadgauge_bench: the dash peer printed '$got', xsltproc '$want'" >&2; exit 1; }
echo "load of $NODE for group $GROUP: $got"

now() { date +%s.%N; }
: >"$work/ours" && : >"$work/peer" && : >"$work/remembered"
i=0
while [ $i -lt 5 ]; do
  t0=$(now); a=$(ours); t1=$(now); b=$(peer); t2=$(now); c=$(remembered); t3=$(now)
  [ "$a" = "$want" ] && [ "$b" = "$want" ] && [ "$c" = "$want" ] ||
    { echo "loadgauge_bench: run $i printed '$a', '$b' and '$c'" >&2; exit 1; }
  echo "$t0 $t1" | awk '{ printf "%.6f\n", $2 - $1 }' >>"$work/ours"
  echo "$t1 $t2" | awk '{ printf "%.6f\n", $2 - $1 }' >>"$work/peer"
  echo "$t2 $t3" | awk '{ printf "%.6f\n", $2 - $1 }' >>"$work/remembered"
  i=$((i + 1))
done
median() { sort -g "$1" | sed -n 3p; }
echo "ratio remembered $(median "$work/remembered") $(median "$work/peer")"
echo "$(median "$work/ours") $(median "$work/peer")"
