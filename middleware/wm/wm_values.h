// Conversions of the texts that the balancer reads from the definitions and the workload status.
//
// Pure functions over NUL-terminated texts, kept apart from the tool runs so that each is tested and
// fuzzed on its own. Thread-safe.
#ifndef WM_VALUES_H
#define WM_VALUES_H

#include <ctime>
#include <string>
#include <vector>

// A whole decimal number that fits an int: optional blanks and sign, digits, nothing after them.
// Returns 0 with *value set, or -1 (empty, characters after the number, out of range).
int wm_parse_int(const char *text, int *value);

// The time of the last unsuccessful start, "%04u-%02u-%02u %02u:%02u:%02u" in UTC. Returns 0 with *when
// set; -1 when fewer than six numbers can be read (*parsed tells how many were) or when a field lies outside
// its calendar range (month 1-12, the month's days, 0-23, 0-59, 0-60 seconds).
int wm_parse_status_time(const char *text, time_t *when, int *parsed);

// The element names that xq_kids prints, one per line; empty lines are dropped.
std::vector<std::string> wm_split_children(const std::string &answer);

#endif
