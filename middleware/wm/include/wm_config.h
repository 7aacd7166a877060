// Reading the workload daemons' settings from MW_WORKLOAD_CONFIG_FILE.
//
// The daemons read every setting anew at each use, so an administrator's change takes effect without a
// restart; a value that cannot be read is replaced by the caller's default. The balancer, shepherd and
// warden share this reader. Thread-safe: each call runs the XML tool once and keeps nothing.
#ifndef WM_CONFIG_H
#define WM_CONFIG_H

// Reads the element `element` (for example "WorkloadManagerConfig/LoadBalancer/BalanceIntervalSecs") as a
// whole unsigned decimal number. Returns 0 with *value set; -1 when the element cannot be read (*value
// untouched), when it is empty, when characters follow the number or when the number exceeds an unsigned
// int (in these cases *value holds what the leading digits gave, UINT_MAX when they overflow).
int get_xml_uint_value(const char *element, unsigned int *value);

#endif
