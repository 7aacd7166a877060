// Loading an XML document for the stand-ins, safely and cheaply: a document that carries a DOCTYPE is
// refused, so no DTD or entity declaration is ever read; a file name is always opened as a local file,
// never fetched. The document becomes a small tree of elements, each with its attributes, its child
// elements and its text content; comments and processing instructions are dropped.
//
// The stand-ins run once per value the programs read, so they are built on expat, linked statically:
// a run costs about as much as a bare process start. An XmlDoc owns its tree; one thread per XmlDoc.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;  // in document order
  std::vector<std::unique_ptr<XmlElement>> children;            // the child elements, in document order
  std::string text;  // the text of every descendant text node and CDATA section, in document order

  // The index-th (from 1) child element named name, or NULL.
  const XmlElement *child(const std::string &name, unsigned long index = 1) const;
  // The value of the attribute, or NULL when the element has none of that name.
  const std::string *attribute(const std::string &name) const;
};

class XmlDoc {
 public:
  // Parse a file, or a text in memory; false (with error()) when it is unreadable, not well-formed or
  // carries a DOCTYPE.
  bool load_file(const char *file);
  bool load_text(const std::string &text);

  // The root element, or NULL before a successful load.
  const XmlElement *root() const { return root_.get(); }
  const std::string &error() const { return error_; }

 private:
  std::unique_ptr<XmlElement> root_;
  std::string error_;
};
