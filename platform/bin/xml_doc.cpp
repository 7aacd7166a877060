// Safe loading of XML documents for the stand-ins, on Xerces-C's DOM parser.
#include "xml_doc.h"

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLUni.hpp>

using namespace xercesc;

namespace {

// Records the first error; the parse stops at it. Warnings are ignored.
class Errors : public DOMErrorHandler {
 public:
  explicit Errors(std::string &message) : message_(message) {}
  bool handleError(const DOMError &error) override {
    if (error.getSeverity() == DOMError::DOM_SEVERITY_WARNING) return true;
    if (message_.empty()) message_ = utf8(error.getMessage());
    if (message_.empty()) message_ = "parse error";
    return false;
  }

 private:
  std::string &message_;
};

}  // namespace

std::string utf8(const XMLCh *text) {
  if (text == nullptr) return "";
  TranscodeToStr converted(text, "UTF-8");
  return reinterpret_cast<const char *>(converted.str());
}

const DOMElement *child_named(const DOMElement *parent, const std::string &name) {
  for (const DOMElement *child = parent->getFirstElementChild(); child != nullptr;
       child = child->getNextElementSibling())
    if (utf8(child->getTagName()) == name) return child;
  return nullptr;
}

XmlDoc::XmlDoc() {
  static const XMLCh ls[] = {chLatin_L, chLatin_S, chNull};
  DOMImplementation *impl = DOMImplementationRegistry::getDOMImplementation(ls);
  parser_ = static_cast<DOMImplementationLS *>(impl)->createLSParser(DOMImplementationLS::MODE_SYNCHRONOUS, nullptr);
  DOMConfiguration *config = parser_->getDomConfig();
  config->setParameter(XMLUni::fgDOMDisallowDoctype, true);
  config->setParameter(XMLUni::fgXercesLoadExternalDTD, false);
  config->setParameter(XMLUni::fgXercesDisableDefaultEntityResolution, true);
  config->setParameter(XMLUni::fgDOMNamespaces, false);
  config->setParameter(XMLUni::fgDOMValidate, false);
}

XmlDoc::~XmlDoc() { parser_->release(); }

bool XmlDoc::parse(InputSource &source) {
  Errors errors(error_);
  parser_->getDomConfig()->setParameter(XMLUni::fgDOMErrorHandler, &errors);
  doc_ = nullptr;
  error_.clear();
  try {
    Wrapper4InputSource input(&source, false);
    doc_ = parser_->parse(&input);
  } catch (...) {
    doc_ = nullptr;
    if (error_.empty()) error_ = "cannot parse";
  }
  parser_->getDomConfig()->setParameter(XMLUni::fgDOMErrorHandler, static_cast<const void *>(nullptr));
  if (doc_ == nullptr || !error_.empty() || doc_->getDocumentElement() == nullptr) {
    if (error_.empty()) error_ = "cannot read";
    doc_ = nullptr;
    return false;
  }
  return true;
}

bool XmlDoc::load_file(const char *file) {
  try {
    XMLCh *path = XMLString::transcode(file);
    LocalFileInputSource source(path);
    XMLString::release(&path);
    return parse(source);
  } catch (...) {
    error_ = "cannot read";
    return false;
  }
}

bool XmlDoc::load_text(const std::string &text) {
  try {
    MemBufInputSource source(reinterpret_cast<const XMLByte *>(text.data()), text.size(), "text", false);
    return parse(source);
  } catch (...) {
    error_ = "cannot parse";
    return false;
  }
}

const DOMElement *XmlDoc::root() const { return doc_ != nullptr ? doc_->getDocumentElement() : nullptr; }
