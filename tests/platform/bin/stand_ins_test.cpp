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

struct Case {
  const char *name;
  std::vector<std::string> options;
  const char *script;  // run by sh inside the sandbox, $B = the program directory, $F = the collections file
  const char *out;
  int status;
};

std::string runner() { return std::string(getenv("VEMK_SOURCE_DIR")) + "/platform/sandbox/run"; }

Captured in_sandbox(std::vector<std::string> options, const std::string &script) {
  std::vector<std::string> args = {runner()};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"--", "sh", "-c",
                           "B=/opt/osprel/vemk/bin F=/vemk_utility/config/collections.middleware.xml; " + script});
  return capture(args);
}

TEST(StandIns, AnswerAsTheProgramsExpect) {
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
       // A warden that records its options and waits, under the warden's name.
       "printf '#!/bin/bash\\necho \"$*\" >>/tmp/started\\nexec -a \"$0\" bash -c \"sleep 60; :\" \"$@\"\\n' "
       ">$B/warden && chmod +x $B/warden && "
       "printf '#!/bin/sh\\necho \"$*\" >>/tmp/stopped\\n' >/tmp/ctl && chmod +x /tmp/ctl && "
       "printf -- '-s /tmp/ctl -n one\\n-s /tmp/ctl -n two\\n' >/vemk_collections/c1/utility/config/wardens && "
       "cp /vemk_collections/c1/utility/config/wardens /vemk_collections/c2/utility/config/ && "
       "$B/bring_up_group /vemk_collections/c1 && $B/bring_up_group /vemk_collections/c2 >/dev/null && "
       "until [ $(wc -l </tmp/started) = 4 ]; do sleep 0.05; done; grep c1 /tmp/started | sort && "
       "$B/bring_down_group /vemk_collections/c1 && sleep 0.2 && "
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
      {"exit status of the command", {}, "exit 7", "", 7},
      {"set-up failure", {"--file", "/proc/none/x=/etc/hostname"}, "echo never", "", 125},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Captured got = in_sandbox(c.options, c.script);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.status, c.status);
  }
}

TEST(StandIns, FileOptionReplacesAFixture) {
  std::string src = std::string(getenv("VEMK_BINARY_DIR")) + "/stand_ins_test.collection.xml";
  std::ofstream(src) << "<collection><logginglevel>0</logginglevel></collection>\n";
  Captured got = in_sandbox({"--file", "/vemk_collections/c1/utility/config/collection.xml=" + src},
                            "$B/xq_value collection/logginglevel /vemk_collections/c1/utility/config/collection.xml");
  EXPECT_EQ(got.out, "0\n");
  EXPECT_EQ(got.status, 0);
  std::remove(src.c_str());
}

TEST(StandIns, JournalRecordsEveryRunWithItsArguments) {
  std::string journal = std::string(getenv("VEMK_BINARY_DIR")) + "/stand_ins_test.journal";
  Captured got = in_sandbox({"--journal", journal},
                            "$B/emit_member_tag >/dev/null; $B/ShowRegime '/vemk_collections/c1/a b'; "
                            "$B/list_groups $F 1 >/dev/null; $B/xq_attr collections/collection name $F");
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

}  // namespace
