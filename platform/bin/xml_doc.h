// Loading an XML document for the stand-ins, safely: a document that carries a DOCTYPE is refused, so no DTD
// or external entity is ever read, and a file name is always opened as a local file, never fetched.
// The caller initialises the XML library (XMLPlatformUtils::Initialize) first. One thread per XmlDoc.
#pragma once

#include <xercesc/dom/DOM.hpp>

#include <string>

class XmlDoc {
 public:
  XmlDoc();
  ~XmlDoc();
  XmlDoc(const XmlDoc &) = delete;
  XmlDoc &operator=(const XmlDoc &) = delete;

  // Parse a file, or a text in memory; false (with error()) when it is unreadable or not well-formed.
  bool load_file(const char *file);
  bool load_text(const std::string &text);

  // The root element, or NULL before a successful load.
  const xercesc::DOMElement *root() const;
  const std::string &error() const { return error_; }

 private:
  bool parse(xercesc::InputSource &source);

  xercesc::DOMLSParser *parser_;
  xercesc::DOMDocument *doc_ = nullptr;
  std::string error_;
};

// The text in UTF-8.
std::string utf8(const XMLCh *text);

// The first child element of parent named name, or NULL.
const xercesc::DOMElement *child_named(const xercesc::DOMElement *parent, const std::string &name);
