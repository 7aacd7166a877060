/*
 * ring_reader.h: a small reader of the shared-memory log ring, the peer of the toolkit's ring
 * handler (wvx_jbqhandler) on a test or demo machine.
 *
 * It creates the ring under a name (the handler's "IPCID"), takes the records out in order,
 * decodes each one and moves the ring's read offset; closing it removes the ring's IPC objects and
 * its /tmp anchor file. One reader per ring; not thread-safe.
 */
#ifndef RING_READER_H
#define RING_READER_H

#include <cstdint>
#include <string>

struct RingReader;

/* One decoded record; hasSource is false when the record carries no source file and no line. */
struct RingRecord {
  uint32_t version = 0;
  int32_t level = 0;
  std::string loggerName;
  int64_t timeMillis = 0;
  std::string text;
  std::string function;
  bool hasSource = false;
  std::string file;
  int32_t line = 0;
};

/* Creates the ring name with size bytes of data; NULL on failure. */
RingReader *ring_reader_open(const char *name, int size);
/* Takes the next record: 1 with a record, 0 when the ring is empty, -1 when the ring holds bytes
   that are not a well-formed record (the reader then skips everything written so far). */
int ring_reader_next(RingReader *reader, RingRecord *record);
/* Removes the ring (semaphores, segment, anchor file) and frees the reader. */
void ring_reader_close(RingReader *reader);

#endif
