// Reading a raw audit log event by event, in a window of bounded size.
//
// The records of one event carry the same stamp ("msg=audit(SECONDS.MILLI:SERIAL)", with the node when the
// record names one); they usually follow each other, but records of events written at the same time may
// interleave. The reader keeps the events whose records may still come (at most RAW_EVENT_WINDOW of them) and
// hands each event, once complete, to the audit-parsing library on its own, so that neither the time nor the
// memory of a conversion grows faster than the log (the library's own reading of a file keeps the events of a
// second open while records of that second may still come, and searches them all for each record). Lines
// without a stamp (the marker lines) are not records.
//
// Single-threaded; the parser state belongs to the call.
#ifndef RAW_LOG_EVENTS_H
#define RAW_LOG_EVENTS_H

#include <auparse.h>

#include <functional>

// Events open at once; an event still open when this many later ones have begun is complete.
#define RAW_EVENT_WINDOW 16

// What is called for each event: the parser on the event and the line of the log (from 1) that holds the
// event's first record. It returns false to stop the reading.
using RawEventHandler = std::function<bool(auparse_state_t *, unsigned long long line)>;

// Calls on_event for each event of the raw log at path, in the order of the events' first records, with the
// parser on the event (auparse_first_record and the rest work as after auparse_next_event); the parser keeps
// field values as their raw bytes (AUPARSE_ESC_RAW).
// Returns 1 when the log was read to its end, 0 when on_event stopped it, -1 when it cannot be opened or read
// (errno tells why).
int for_each_raw_event(const char *path, const RawEventHandler &on_event);

#endif
