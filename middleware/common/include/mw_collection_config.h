// The log and trace levels that an administrator sets per collection in its collection.xml.
#ifndef MW_COLLECTION_CONFIG_H
#define MW_COLLECTION_CONFIG_H

// Reads "collection/logginglevel" and "collection/tracinglevel" of collection_mount's
// "/utility/config/collection.xml". Each must be a whole signed decimal number (leading blanks and a sign
// allowed; empty counts as 0); its low 32 bits are stored. Returns 0, or -1 when the file, an element or a
// number cannot be read, in which case nothing is stored (or only the logging level, when the tracing
// level is the bad number).
int get_logging_and_tracing_levels(const char *collection_mount, unsigned int *logging_level,
                                   unsigned int *tracing_level);

#endif
