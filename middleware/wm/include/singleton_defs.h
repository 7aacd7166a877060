// Singleton definitions and collection types, read from MW_COLLECTION_DEFINITIONS_FILE.
//
// A collection type lists its components; a component of TYPE "singleton" runs on one node of the cluster
// at a time and carries the BALANCING values that the balancer and loadgauge weigh. Every caller reads the
// definitions anew and frees them itself. Thread-safe: no shared state in memory; each value is one run of
// an XML tool (xq_kids, xq_value), unless the file is byte for byte the one whose definitions the node
// remembers (walk_memo.h).
//
// Messages 6401-6408 (logged where the calls below say; nothing when no logger is set up).
#ifndef SINGLETON_DEFS_H
#define SINGLETON_DEFS_H

// Size of the text fields of a definition, NUL included; a longer value is refused, never cut.
#define WM_FIELD_SIZE 1024

// One singleton component of one collection type.
struct singleton_def {
    char collection_type[WM_FIELD_SIZE];
    char name[WM_FIELD_SIZE];    // NAME, as the workload status names the component
    char control[WM_FIELD_SIZE]; // CONTROL, the full path of its control script
    int inertia;                 // BALANCING/INERTIA: lower values are moved first
    int load;                    // BALANCING/LOAD: what one running instance adds to its node's load
    int group;                   // BALANCING/GROUP: groups are balanced from the lowest up
};

// Reads the definitions of every singleton of every collection type, types in file order and components in
// their order. Returns 0 with *defs (malloc'd, free()) and *count, or -1 with *defs NULL and *count 0
// (6403, 6404, 6405, 6408). One bad singleton fails the whole call.
int get_singleton_definitions(struct singleton_def **defs, int *count);

// Reads the collection types, the child element names of DEFINITIONS, each non-empty line one type. Returns
// 0 with *types and *count (free with free_collection_types), or -1 with *types NULL and *count 0 (6401,
// 6402, 6403).
int get_collection_types(char ***types, int *count);

// Runs xq_kids for element of xml_file: *answer (malloc'd, free()) gets the names of the element's child
// elements, one per line, read whole. Returns 0 when the tool answered, else -1 with *answer NULL.
int get_xml_children(const char *element, const char *xml_file, char **answer);

// Fills def's name, control script and balancing values from COMPONENT[index] (from 1) of collection_type.
// Returns 0, or -1 after 6406 (an element that cannot be read, or a text too long for its field) or 6407 (a
// balancing value that is not a whole decimal number fitting an int); reading stops at the first failure.
int populate_singleton_definition(struct singleton_def *def, const char *collection_type, int index);

// The first definition of defs whose collection type and name equal the arguments exactly, or NULL.
struct singleton_def *find_singleton_def(const char *collection_type, const char *name, struct singleton_def *defs,
                                         int count);

// Frees every type and the array; types may be NULL.
void free_collection_types(char **types, int count);

#endif
