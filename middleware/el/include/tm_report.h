// Messages of trailmaker that an operator must act on: logged in the message log like every other message,
// and written on standard error as well, so that a run started by hand or by a scheduler that keeps its
// output shows what is wrong even where the message log is not read (or, with -r alone, not set up).
#ifndef TM_REPORT_H
#define TM_REPORT_H

// Logs message `number` at `level` with `text`, whose "%1s", "%2s" and "%3s" take p1, p2 and p3 (NULL
// counts as an empty text), and writes "trailmaker: " and the same text with a line end on standard error.
void tm_report(int level, int number, const char *text, const char *p1, const char *p2 = nullptr,
               const char *p3 = nullptr);

#endif
