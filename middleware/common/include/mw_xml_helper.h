// Reading one element of an XML configuration file through the sibling tool xq_value.
// Thread-safe. Each call runs the tool once, unless this process already asked for the same element of
// the same file with the same bytes (an answer remembered in memory, for the daemons' settings).
#ifndef MW_XML_HELPER_H
#define MW_XML_HELPER_H

// Reads the text of the element field_path (slash-separated, beginning with the root element's name, for
// example "collection/logginglevel") of xml_filename into field (field_len bytes). Returns 0 when the tool
// found the element, else -1; on -1 field holds whatever the tool printed and must not be used.
int get_xml_field(const char *field_path, const char *xml_filename, char *field, int field_len);

#endif
