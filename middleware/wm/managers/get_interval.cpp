// One interval of the workload settings, for both daemons: the balancer's reader of whole unsigned numbers.
#include "wm_daemon.h"

#include "wm_config.h"

int get_interval(const char *element, unsigned int *result) { return get_xml_uint_value(element, result); }
