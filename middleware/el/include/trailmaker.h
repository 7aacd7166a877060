// trailmaker: turns one node's raw audit log of a collection into the collection's audit log, a change
// file and a deletions file. Run from outside, once per collection and node; a run handles one rotated
// log and ends.
//
// The run: parse the command line, identify the node, set up logging, rotate the live raw log into
// "<mount>/utility/raw_logs/<node>.rawlog.1" (or take the -r file), validate it, convert it. Every raw event
// reaches the outputs once: the conversion records its checkpoints in a resume file beside the log, and a log
// whose conversion did not complete is converted on from its last checkpoint by the next run instead of
// rotating. The rotated log stays until the next rotation; a -r file and its resume file stay. One run at a
// time converts a log: each holds the log's lock. Single-threaded.
#ifndef TRAILMAKER_H
#define TRAILMAKER_H

#define TRAILMAKER_VERSION "5.03"
#define NODE_ID_SIZE 1024

extern char *progname;
extern char uniquenodeid[NODE_ID_SIZE];

// Reads the command line into the outputs (NULL when absent; debug 0 or 1). 0 when it is complete; 1 when
// the program is to end (usage error, help or version; the text is on standard error).
int parse_args(int argc, char **argv, char **mount, char **changefile, char **deletionsfile, char **auditfile,
               char **rawfile, char **outfile, int *debug);

// Sets up the message and trace logs of the run for mount. 0, or -1 when a log name cannot be formed.
int initLogger(const char *mount);

// Rotation (or the given raw file), validation, conversion, all under the log's lock. A -r file whose resume
// file records it converted whole is not converted again (0). 0 or -1.
int qdo_main_ops(char *mount, char *changefile, char *deletionsfile, char *auditfile, char *rawfile, char *outfile,
                 int debug);

// Rotates the live raw log of mount; *rotated_log receives the owned name of the rotated log (NULL when
// it cannot be formed). A rotated log whose conversion an earlier run did not complete is taken as it is,
// without rotating; a completed one is removed before the rotation. The whole of it runs under the rotated
// log's lock "<rotated log>.lock" (a -r run takes the lock of its file the same way), which the audit tool
// inherits: a run waits for the rotation of an earlier run that was killed while its audit tool or its
// sanitiser still ran, and then takes that rotation's log. On success *lock_fd receives the lock's descriptor
// (close-on-exec), which the caller holds until the rotated log is converted and hands to the sanitiser;
// otherwise it is -1.
// 0, or -1 when no rotated log appeared.
int request_log_rotation(const char *mount, char **rotated_log, int *lock_fd);

// Waits up to 60 seconds for the rotated log to appear. 0 when it exists; -1 after message 7012 or 7013.
int wait_for_rotation(const char *rotated_log);

// The pause between two looks for the rotated log: sleep(3) unless set. Tests set a clock of their own so
// that the minute passes without being waited for; NULL restores sleep(3).
typedef void (*RotationPause)(unsigned int seconds);
void setRotationPause(RotationPause pause);

// 0 when the file begins with the start marker line and ends with the end marker line; -1 otherwise
// (message 7010, or 7011 once per missing line).
int validate_log(const char *filename);

// 1 when the file begins with the start marker line and ends with the end marker line, as a log that the
// audit tool rotated completely does; 0 otherwise, also when it cannot be read. No message.
int rotated_log_is_whole(const char *filename);

#endif
