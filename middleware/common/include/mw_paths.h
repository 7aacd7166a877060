// The fixed absolute paths that the middleware programs use.
//
// Every program finds its sibling tools, its configuration and its log tree at these places; tests and the
// demo provide them inside a private mount namespace instead of changing them. Areas add their own paths
// here, so one file shows everything the system expects to find on a node.
#ifndef MW_PATHS_H
#define MW_PATHS_H

// Directory of the sibling tools and of the programs themselves.
#define MW_BIN_DIR "/opt/osprel/vemk/bin/"

#define MW_XQ_VALUE_TOOL MW_BIN_DIR "xq_value"
#define MW_EMIT_MEMBER_TAG_TOOL MW_BIN_DIR "emit_member_tag"
#define MW_LIST_GROUPS_TOOL MW_BIN_DIR "list_groups"
#define MW_ARRIVAL_MARSHAL_TOOL MW_BIN_DIR "arrival_marshal"
#define MW_SHOW_REGIME_TOOL MW_BIN_DIR "ShowRegime"
#define MW_XQ_KIDS_TOOL MW_BIN_DIR "xq_kids"
#define MW_XQ_ATTR_TOOL MW_BIN_DIR "xq_attr"
#define MW_EMIT_MEMBER_ADDR_TOOL MW_BIN_DIR "emit_member_addr"
#define MW_EMIT_MEMBER_FQDN_TOOL MW_BIN_DIR "emit_member_fqdn"
#define MW_DUTY_ROSTER_TOOL MW_BIN_DIR "duty_roster"
#define MW_PROBE_VOLUME_READY_TOOL MW_BIN_DIR "probe_volume_ready"
#define MW_SUM_GROUPS_TOOL MW_BIN_DIR "sum_groups"
#define MW_BRING_UP_GROUP_TOOL MW_BIN_DIR "bring_up_group"
#define MW_BRING_DOWN_GROUP_TOOL MW_BIN_DIR "bring_down_group"
#define MW_AUDITPOST_TOOL MW_BIN_DIR "auditpost"
#define MW_CATALOG_FEEDER_TOOL MW_BIN_DIR "catalog_feeder"
#define MW_VAULT_GATE_CTL_TOOL MW_BIN_DIR "vault_gate_ctl"
#define MW_TRAIL_SCRUBBER_TOOL MW_BIN_DIR "trail_scrubber"

// The node-local directory of the daemons' instance locks: root's alone (made 0755 by the daemons), so no
// other user can plant or hold a lock that keeps a daemon off its node.
#define MW_NODE_LOCK_DIR "/run/vemk"

// The storage manager's client command, and the system's locale tool.
#define MW_HQVMIGRATE_TOOL "/usr/bin/hqvmigrate"
#define MW_LOCALE_TOOL "/usr/bin/locale"

// The cluster-wide utility file system.
#define MW_UTILITY_ROOT "/vemk_utility"
#define MW_LOG_PROPERTIES_FILE MW_UTILITY_ROOT "/config/mw_log.properties"
#define MW_COLLECTIONS_FILE MW_UTILITY_ROOT "/config/collections.middleware.xml"
#define MW_LOG_TREE MW_UTILITY_ROOT "/log/KWZID"
// shepherd's node announcements, one file per node id.
#define MW_LOAD_NODES_DIR MW_UTILITY_ROOT "/load/nodes/"

// Workload management: the daemons' settings, the singleton definitions of each collection type, the
// process status files ("<dir>" + mount + "/" + node id + "/" + component) and the balance lock.
#define MW_WORKLOAD_CONFIG_FILE MW_UTILITY_ROOT "/config/workloadmanager_config.xml"
#define MW_COLLECTION_DEFINITIONS_FILE MW_UTILITY_ROOT "/config/collection_definitions.xml"
#define MW_LOAD_COLLECTIONS_DIR MW_UTILITY_ROOT "/load/collections/"
#define MW_BALANCE_LOCK_FILE MW_UTILITY_ROOT "/load/balance.lock"

// Below a collection mount (appended to it without a separator of its own).
#define MW_COLLECTION_CONFIG_FILE "/utility/config/collection.xml"
#define MW_COLLECTION_RAW_LOG_DIR "/utility/raw_logs"
#define MW_COLLECTION_DATA_DIR "data"

#endif
