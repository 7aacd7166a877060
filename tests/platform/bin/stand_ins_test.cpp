// The sibling-tool stand-ins inside the sandbox: node identity, the collection list and count, the
// compliance regime, the volume probe, the journal, and the layout the sandbox gives them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capture.h"

namespace {

// options go to the runner before "--"; out is the whole expected standard output; status is the
// runner's exit status.
struct Case {
  const char *name;
  std::vector<std::string> options;
  const char *script;  // run by sh inside the sandbox, $B = the program directory, $F = the collections file
  const char *out;
  int status;
};

// Resolved from VEMK_SOURCE_DIR on each call.
std::string runner() { return std::string(getenv("VEMK_SOURCE_DIR")) + "/platform/sandbox/run"; }

// Builds "run OPTIONS -- sh -c 'B=... F=...; SCRIPT'", so the script sees $B and $F as shell
// variables; only standard output is captured, and standard error reaches the test's own.
Captured in_sandbox(std::vector<std::string> options, const std::string &script) {
  std::vector<std::string> args = {runner()};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"--", "sh", "-c",
                           "B=/opt/osprel/vemk/bin F=/vemk_utility/config/collections.middleware.xml; " + script});
  return capture(args);
}

// The array is taken by reference so that N is deduced; each case starts its own sandbox, and
// SCOPED_TRACE names the case in any failure.
template <size_t N>
void expect_cases(const Case (&cases)[N]) {
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Captured got = in_sandbox(c.options, c.script);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.status, c.status);
  }
}

TEST(StandIns, AnswerAsTheProgramsExpect) {
  // In "no identity" the status is 1 because the last command of the script fails; "unparsable
  // collections file" ends with echo, so it expects 0 however the tools fail; the last case
  // expects the runner itself to exit 125 without running the script.
  const Case cases[] = {
      {"identity",
       {"--node", "n7", "--addr", "10.1.2.3", "--fqdn", "n7.example.test"},
       "$B/emit_member_tag; $B/emit_member_addr; $B/emit_member_fqdn",
       "n7\n10.1.2.3\nn7.example.test\n",
       0},
      {"default identity", {}, "$B/emit_member_tag; $B/emit_member_fqdn", "node1\nnode1.cluster.test\n", 0},
      {"no identity",
       {"--no-identity"},
       "$B/emit_member_tag; echo $?; $B/emit_member_addr; echo $?; $B/emit_member_fqdn",
       "1\n1\n",
       1},
      {"count", {"--collections", "c1 c2=3"}, "$B/sum_groups $F", "2\n", 0},
      {"count of none", {"--collections", ""}, "$B/sum_groups $F", "0\n", 0},
      {"every mount", {"--collections", "c1 c2=3"}, "$B/list_groups $F", "/vemk_collections/c1\n/vemk_collections/c2\n", 0},
      {"second mount", {"--collections", "c1 c2=3"}, "$B/list_groups $F 2", "/vemk_collections/c2\n", 0},
      {"no third mount", {"--collections", "c1 c2=3"}, "$B/list_groups $F 3", "", 1},
      {"unparsable collections file",
       {},
       "echo '<collections>' >/tmp/bad; $B/sum_groups /tmp/bad; echo $?; $B/list_groups /tmp/bad; echo $?",
       "2\n2\n",
       0},
      {"regimes",
       {"--collections", "c1 c2=3 c2x=2"},
       "for p in /vemk_collections/c1 '/vemk_collections/c2/a b;$(x)' /vemk_collections/c2x/d /vemk_collections /etc; "
       "do $B/ShowRegime \"$p\"; echo $?; done",
       "1\n3\n2\n4\n4\n",
       0},
      {"volume probe",
       {},
       "for p in /vemk_utility /vemk_collections/c1 /vemk_utility/config; do $B/probe_volume_ready $p; echo $?; done",
       "0\n0\n1\n",
       0},
      {"volume listed as not mounted",
       {},
       "mkdir -p /tmp/vemk_state && echo /vemk_utility >/tmp/vemk_state/not_mounted && "
       "for p in /vemk_utility /vemk_collections/c1; do $B/probe_volume_ready $p; echo $?; done",
       "1\n0\n",
       0},
      {"group scripts answer with the node's status",
       {},
       "$B/bring_up_group /vemk_collections/c1; echo $?; mkdir -p /tmp/vemk_state; "
       "echo 3 >/tmp/vemk_state/bring_up_group.status; echo 4 >/tmp/vemk_state/bring_down_group.status; "
       "$B/bring_up_group /vemk_collections/c1; echo $?; $B/bring_down_group /vemk_collections/c1; echo $?",
       "bring_up_group: collection /vemk_collections/c1 brought up\n0\n"
       "bring_up_group: collection /vemk_collections/c1 brought up\n3\n"
       "bring_down_group: collection /vemk_collections/c1 brought down\n4\n",
       0},
      {"group scripts start and end the collection's wardens",
       {"--collections", "c1 c2"},
       // A warden that records its options and waits, under the warden's name. The installed name is a link
       // into the build tree's staged programs: remove the link first, so the real warden stays untouched
       // for the tests that run beside this one.
       "rm -f $B/warden && printf '#!/bin/bash\\necho \"$*\" >>/tmp/started\\nexec -a \"$0\" bash -c \"sleep 60; :\" \"$@\"\\n' "
       ">$B/warden && chmod +x $B/warden && "
       "printf '#!/bin/sh\\necho \"$*\" >>/tmp/stopped\\n' >/tmp/ctl && chmod +x /tmp/ctl && "
       "printf -- '-s /tmp/ctl -n one\\n-s /tmp/ctl -n two\\n' >/vemk_collections/c1/utility/config/wardens && "
       "cp /vemk_collections/c1/utility/config/wardens /vemk_collections/c2/utility/config/ && "
       "$B/bring_up_group /vemk_collections/c1 && $B/bring_up_group /vemk_collections/c2 >/dev/null && "
       "until [ $(wc -l </tmp/started) = 4 ]; do sleep 0.05; done; grep c1 /tmp/started | sort && "
       // The ended wardens take a moment to go: waited for (a minute at most), then listed.
       "$B/bring_down_group /vemk_collections/c1 && i=0 && "
       "while for p in /proc/[0-9]*; do tr '\\0' ' ' <$p/cmdline 2>/dev/null; echo; done | "
       "grep -q '^/opt/osprel/vemk/bin/warden .* -m /vemk_collections/c1 ' && [ $i -lt 1200 ]; "
       "do i=$((i+1)); sleep 0.05; done; "
       "for p in /proc/[0-9]*; do tr '\\0' ' ' <$p/cmdline 2>/dev/null | grep '^/opt/osprel/vemk/bin/warden'; done | sort; "
       "cat /tmp/stopped",
       "bring_up_group: collection /vemk_collections/c1 brought up\n"
       "-d -m /vemk_collections/c1 -s /tmp/ctl -n one\n-d -m /vemk_collections/c1 -s /tmp/ctl -n two\n"
       "bring_down_group: collection /vemk_collections/c1 brought down\n"
       "/opt/osprel/vemk/bin/warden -c sleep 60; : -d -m /vemk_collections/c2 -s /tmp/ctl -n one \n"
       "/opt/osprel/vemk/bin/warden -c sleep 60; : -d -m /vemk_collections/c2 -s /tmp/ctl -n two \n"
       "-stop --mountpoint=/vemk_collections/c1\n-stop --mountpoint=/vemk_collections/c1\n",
       0},
      {"layout",
       {},
       "cd /vemk_utility && ls -d config/mw_log.properties log load/nodes load/collections surrogate_locks/dm "
       "surrogate_locks/dm/vemk_collections/c1 && "
       "cd /vemk_collections/c1/utility && ls -d config/collection.xml config/metafile.xml raw_logs mf_temp ic && "
       "$B/xq_value collection/enabled config/collection.xml",
       "config/mw_log.properties\nload/collections\nload/nodes\nlog\nsurrogate_locks/dm\n"
       "surrogate_locks/dm/vemk_collections/c1\n"
       "config/collection.xml\nconfig/metafile.xml\nic\nmf_temp\nraw_logs\ntrue\n",
       0},
      {"storage manager state",
       {},
       "V=$B/vault_gate_ctl; $V -getoperationalstate --mountpoint=/c1 2>&1; echo $?; "
       "echo 0 >/tmp/s; VEMK_VAULT_GATE_STATE=/tmp/s $V -getoperationalstate --mountpoint=/c1 2>/dev/null; echo $?; "
       "echo hold >/tmp/s; (sleep 0.3; echo 7 >/tmp/s) & "
       "VEMK_VAULT_GATE_STATE=/tmp/s $V -getoperationalstate '--mountpoint=/c 2' 2>/dev/null; echo $?; "
       "echo 5,hold >/tmp/s; VEMK_VAULT_GATE_STATE=/tmp/s $V -getoperationalstate --mountpoint=/c1 2>/dev/null; "
       "echo $?; cat /tmp/s; "
       "$V -getoperationalstate 2>&1; echo $?; $V -start --mountpoint=/c1 2>/dev/null; echo $?",
       "operational state of /c1: 1\nvault_gate_ctl: state asked for /c1\n1\n"
       "operational state of /c1: 0\n0\n"
       "operational state of /c 2: 7\n7\n"
       "operational state of /c1: 5\n5\nhold\n"
       "usage: vault_gate_ctl -getoperationalstate --mountpoint=M\n2\n2\n",
       0},
      {"exit status of the command", {}, "exit 7", "", 7},
      {"sample control script",
       {},
       "C=$B/indexer_ctl M=--mountpoint=/vemk_collections/c1; mkdir -p /tmp/vemk_state; "
       "$C -getrunningstate $M; echo $?; $C -start $M; $C -getrunningstate $M; echo $?; "
       "echo 1 >/tmp/vemk_state/indexer.healthy; $C -gethealthystate $M; echo $?; $C -gethealthystate $M; echo $?; "
       "$C -getenabledstate $M; echo $?; touch /vemk_collections/c1/utility/config/indexer.disabled; "
       "$C -getenabledstate $M; echo $?; $C -update $M; echo $?; $C -stop $M; $C -getrunningstate $M; echo $?; "
       "cut -d' ' -f1,2 /vemk_collections/c1/utility/indexer.runs; $C -start; echo $?",
       "0\n1\n1\n0\n1\n0\n0\n0\nnode1 start\nnode1 stop\n2\n",
       0},
      {"set-up failure", {"--file", "/proc/none/x=/etc/hostname"}, "echo never", "", 125},
  };
  // A failing case is reported and the remaining cases still run, because expect_cases uses only
  // EXPECT checks.
  expect_cases(cases);
}

// A fixture written under VEMK_BINARY_DIR is mapped by --file onto collection.xml inside the
// sandbox, and xq_value must read the fixture's 0 from it.
TEST(StandIns, FileOptionReplacesAFixture) {
  std::string src = std::string(getenv("VEMK_BINARY_DIR")) + "/stand_ins_test.collection.xml";
  std::ofstream(src) << "<collection><logginglevel>0</logginglevel></collection>\n";
  Captured got = in_sandbox({"--file", "/vemk_collections/c1/utility/config/collection.xml=" + src},
                            "$B/xq_value collection/logginglevel /vemk_collections/c1/utility/config/collection.xml");
  EXPECT_EQ(got.out, "0\n");
  EXPECT_EQ(got.status, 0);
  // Runs even when a check failed, since EXPECT does not return early.
  std::remove(src.c_str());
}

// Each journal line holds the program name and then its arguments, separated by tabs; $F appears
// expanded.
TEST(StandIns, JournalRecordsEveryRunWithItsArguments) {
  std::string journal = std::string(getenv("VEMK_BINARY_DIR")) + "/stand_ins_test.journal";
  Captured got = in_sandbox({"--journal", journal},
                            "$B/emit_member_tag >/dev/null; $B/ShowRegime '/vemk_collections/c1/a b'; "
                            "$B/list_groups $F 1 >/dev/null; $B/xq_attr collections/collection name $F");
  // Only xq_attr's answer reaches the output: emit_member_tag and list_groups go to /dev/null, and
  // ShowRegime answers by exit status alone, as the "regimes" case shows.
  EXPECT_EQ(got.out, "c1\n");
  std::ifstream in(journal);
  std::stringstream lines;
  lines << in.rdbuf();
  EXPECT_EQ(lines.str(),
            "emit_member_tag\n"
            "ShowRegime\t/vemk_collections/c1/a b\n"
            "list_groups\t/vemk_utility/config/collections.middleware.xml\t1\n"
            "xq_attr\tcollections/collection\tname\t/vemk_utility/config/collections.middleware.xml\n");
  std::remove(journal.c_str());
}

// dornsweep over a small tree: one record per regular file in inode order, each path escaped, the utility
// tree and symbolic links left out, the program run with LIST, the list and the OPTS words; --split.
TEST(StandIns, PolicyEngineWritesRecordsAndRunsTheListProgram) {
  // Creates names with a blank, a backslash and a newline, a symbolic link, and a file under
  // utility/ic; none of the last two may get a record. /tmp/p echoes its first, third and fourth
  // arguments, so OPTS '-o  x' splits into two words and prints "LIST -o x". sort -nc checks that
  // the first field ascends numerically. The find -inum loop counts the records whose inode is a
  // file outside utility. In the --split run no --opts is given, so /tmp/p prints "LIST" and two
  // blanks once for each of the three lists. The sed puts the missing --show words back, and cmp
  // then shows that S.1 to S.3 concatenated equal the unsplit list. The final true makes the
  // script exit 0, because grep -c exits 1 when it counts nothing.
  const std::string script =
      "C=/vemk_collections/c1; mkdir -p $C/d/e; touch $C/a \"$C/d/b c\" \"$C/d/e/n\\\\l\" \"$C/nl\n2\"; "
      "ln -s $C/a $C/link; touch $C/utility/ic/x; "
      "printf '#!/bin/sh\\necho \"$1 $3 $4\"\\n' >/tmp/p; chmod +x /tmp/p; "
      "$B/dornsweep $C --program /tmp/p --show '-r 60' --opts '-o  x' --list /tmp/L; echo rc=$?; "
      "cut -d' ' -f1 /tmp/L | sort -nc && echo sorted; "
      "cut -d' ' -f3- /tmp/L | sort; "
      "awk '{ print $1 }' /tmp/L | while read i; do "
      "[ \"$(find $C -xdev -inum $i ! -path '*/utility/*')\" ] && echo ok; done | uniq -c | tr -s ' '; "
      "$B/dornsweep $C --program /tmp/p --split 3 --list /tmp/S; echo rc=$?; "
      "cat /tmp/S.1 /tmp/S.2 /tmp/S.3 | sed 's/ 0  -- / 0 -r 60 -- /' | cmp - /tmp/L && echo split; "
      "$B/dornsweep $C --program /bin/false; echo rc=$?; $B/dornsweep $C; echo rc=$?; ls /tmp | grep -c dornsweep; true";
  // No sandbox options, so the default collection c1 is used.
  Captured got = in_sandbox({}, script);
  // The escaped paths show a backslash doubled and a newline written as \n; rc=1 comes from
  // --program /bin/false and rc=2 from no --program; the final 0 says no file named after
  // dornsweep is left in /tmp.
  EXPECT_EQ(got.out,
            "LIST -o x\nrc=0\nsorted\n"
            "0 -r 60 -- /vemk_collections/c1/a\n"
            "0 -r 60 -- /vemk_collections/c1/d/b c\n"
            "0 -r 60 -- /vemk_collections/c1/d/e/n\\\\l\n"
            "0 -r 60 -- /vemk_collections/c1/nl\\n2\n"
            " 4 ok\n"
            "LIST  \nLIST  \nLIST  \nrc=0\nsplit\nrc=1\nrc=2\n0\n");
  EXPECT_EQ(got.status, 0);
}

// The storage manager's command and the indexer's script check their lists and answer with the status
// asked for; the indexer sees the environment it was given.
TEST(StandIns, StorageManagerAndIndexerCheckTheirLists) {
  // Premigration entries are quoted with single or double quotes, and a quote of the other kind
  // may appear inside. Bare, unterminated, inner-quoted and empty entries each give 2, and so does
  // a call without -Premigrate. VEMK_HQVMIGRATE_STATUS sets the exit status, and then two lines go
  // to standard output and standard error together. In the index list, the second column is
  // computed as the md5 of the path with the next two fields appended ('/c/d' + '12' + '3').
  // /tmp/bad changes the last field, so the sum no longer matches and the feeder exits 2, as it
  // does without -m. -t turns "indexed" into "reindexed" and adds a line on standard error.
  const Case cases[] = {
      {"premigration list",
       {},
       "printf \"'/c/a b'\\n\\\"/c/it's\\\"\\n\" >/tmp/h; /usr/bin/hqvmigrate -Premigrate -Filelist=/tmp/h 2>/dev/null; "
       "echo rc=$?; VEMK_HQVMIGRATE_STATUS=3 /usr/bin/hqvmigrate -Premigrate -Filelist=/tmp/h 2>&1 | wc -l; "
       "VEMK_HQVMIGRATE_STATUS=3 /usr/bin/hqvmigrate -Premigrate -Filelist=/tmp/h >/dev/null 2>&1; echo rc=$?",
       "hqvmigrate: 2 files premigrated\nrc=0\n2\nrc=3\n",
       0},
      {"malformed premigration lines",
       {},
       "for l in /c/a \"'/c/a\" \"'/c/it's'\" \"''\"; do printf '%s\\n' \"$l\" >/tmp/h; "
       "/usr/bin/hqvmigrate -Premigrate -Filelist=/tmp/h >/dev/null 2>&1; echo $?; done; "
       "/usr/bin/hqvmigrate -Filelist=/tmp/h 2>/dev/null; echo $?",
       "2\n2\n2\n2\n2\n",
       0},
      {"index list",
       {},
       "id=$(printf '/c/d123' | md5sum | cut -c1-32); nl=$(printf '/c/x\\ny-50' | md5sum | cut -c1-32); "
       "printf '4!/c/d\\t%s\\t12\\t3\\n6!/c/x\\ny\\t%s\\t-5\\t0\\n' $id $nl >/tmp/e; "
       "sed 's/-5\\t0$/-5\\t1/' /tmp/e >/tmp/bad; "
       "$B/catalog_feeder -m /m -f /tmp/e 2>/dev/null; echo rc=$?; "
       "VEMK_CATALOG_FEEDER_STATUS=4 $B/catalog_feeder -m /m -f /tmp/e -t 2>&1; echo rc=$?; "
       "$B/catalog_feeder -m /m -f /tmp/bad 2>/dev/null; echo rc=$?; $B/catalog_feeder -f /tmp/e 2>/dev/null; echo rc=$?",
       "catalog_feeder: 2 documents indexed\nrc=0\ncatalog_feeder: 2 documents reindexed\n"
       "catalog_feeder: index list /tmp/e of /m done\nrc=4\nrc=2\nrc=2\n",
       0},
  };
  expect_cases(cases);
}

// The journal gets one line per run, plus ":entry" lines for each list entry and a ":env" line
// with the locale variables the feeder was given.
TEST(StandIns, JournalOfTheStorageManagerAndTheIndexer) {
  std::string journal = std::string(getenv("VEMK_BINARY_DIR")) + "/stand_ins_test.journal2";
  Captured got = in_sandbox(
      {"--journal", journal},
      "printf \"'/c/a'\\n\" >/tmp/h; /usr/bin/hqvmigrate -Premigrate -Filelist=/tmp/h >/dev/null 2>&1; "
      "printf '6!/c/x\\ny\\t%s\\t-5\\t0\\n' $(printf '/c/x\\ny-50' | md5sum | cut -c1-32) >/tmp/e; "
      "LANG=en_US.UTF-8 LC_ALL=C.UTF-8 $B/catalog_feeder -m /m -f /tmp/e >/dev/null 2>&1");
  EXPECT_EQ(got.status, 0);
  std::ifstream in(journal);
  std::stringstream lines;
  lines << in.rdbuf();
  // The checksum is taken from the journal itself, the 32 characters after the last "y" and tab,
  // so that the comparison checks the lines around it and not the md5 value.
  std::string id = lines.str().substr(lines.str().rfind("y\t") + 2, 32);
  // The newline in the entry's path appears escaped as \n, and each entry keeps its fields
  // separated by tabs.
  EXPECT_EQ(lines.str(),
            "hqvmigrate\t-Premigrate\t-Filelist=/tmp/h\n"
            "hqvmigrate:entry\t'/c/a'\n"
            "catalog_feeder\t-m\t/m\t-f\t/tmp/e\n"
            "catalog_feeder:env\tLANG=en_US.UTF-8\tLC_ALL=C.UTF-8\n"
            "catalog_feeder:entry\t6!/c/x\\ny\t" + id + "\t-5\t0\n");
  std::remove(journal.c_str());
}

}  // namespace
