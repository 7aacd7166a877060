// Reading whole values through the XML tools: an answer too long for the caller's field is refused rather
// than cut, so a long type, name, mount or node id is never mistaken for a shorter one. Thread-safe.
#ifndef WM_XML_H
#define WM_XML_H

// Runs argv (an XML tool) with its answer in out (out_size bytes, NUL included; one trailing newline
// removed). Returns the tool's exit status (MW_CMD_NOT_RUN when it cannot be run), or -1 with out empty
// when the answer does not fit.
int wm_run_whole(char *const argv[], char *out, int out_size);

// get_xml_field (xq_value) with the same rule: 0 when the element was read and fits, else -1.
int wm_get_whole_field(const char *element, const char *xml_file, char *out, int out_size);

#endif
