#!/bin/sh
# loadgauge against xsltproc: one node's effective load for one process group, computed from the same
# workload status (20 collections x 4 nodes x 3 components) and the same singleton definitions. loadgauge
# runs the status script (here printing the prepared status) and one XML tool process per value it reads;
# xsltproc reads both documents once with one stylesheet. Runs inside the sandbox; five alternating runs
# each, medians. Last line: "OURS PEER" in seconds.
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
ours() { /opt/osprel/vemk/bin/loadgauge --nodeid=node2 --group=1; }
peer() { xsltproc --stringparam node node2 --param group 1 "$work/load.xsl" "$work/status.xml"; }

want=$(peer)
got=$(ours)
[ "$got" = "$want" ] || { echo "loadgauge_bench: loadgauge printed '$got', xsltproc '$want'" >&2; exit 1; }
echo "load of node2 for group 1: $got"

now() { date +%s.%N; }
: >"$work/ours" && : >"$work/peer"
i=0
while [ $i -lt 5 ]; do
  t0=$(now); ours >/dev/null; t1=$(now); peer >/dev/null; t2=$(now)
  echo "$t0 $t1" | awk '{ printf "%.6f\n", $2 - $1 }' >>"$work/ours"
  echo "$t1 $t2" | awk '{ printf "%.6f\n", $2 - $1 }' >>"$work/peer"
  i=$((i + 1))
done
median() { sort -g "$1" | sed -n 3p; }
echo "$(median "$work/ours") $(median "$work/peer")"
