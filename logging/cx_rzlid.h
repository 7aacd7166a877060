/*
 * cx_rzlid.h: recognises a message id at the start of a text.
 *
 * An id is a run of 3 to 6 ASCII letters, a run of 2 to 6 decimal digits and a severity letter
 * ("I", "W" or "E"), at most 10 characters, in one of eleven fixed combinations ("QRX5.4.1" for
 * WVXBC0030E, "QRX5.2.1" for WVXLG01E, ...). What follows the id is not examined. Pure functions.
 */
#ifndef CX_RZLID_H
#define CX_RZLID_H

enum { CX_RZLID_MAX = 10 };

typedef struct CxRZLID {
  const char *formatName;    /* constant, "" when no format matched */
  int formatCode;            /* 331 ... 631, 0 when none */
  int idLength;              /* 0 when none */
  char id[CX_RZLID_MAX + 1]; /* the first idLength characters of the text */
  char severity;             /* the id's last character, 0 when none */
} CxRZLID;

/* Fills result from the start of text (NULL gives the empty result) and returns result. */
CxRZLID *CxParseRZLID(CxRZLID *result, const char *text);

#endif
