// Safe loading of XML documents for the stand-ins, on expat: the callbacks build the element tree, and a
// DOCTYPE stops the parse at its first line, before any declaration in it is read.
#include "xml_doc.h"

#include <expat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace {

// The most that one read of a file hands to the parser.
constexpr int kReadSize = 64 * 1024;

// The messages of failures that the stand-ins report in these words.
const char kInvalidStructure[] = "invalid document structure";
const char kUnreadable[] = "unable to read data from file";

// The path a file name stands for, as messages show it: a relative name is taken from the working
// directory, with its "." steps dropped and each ".." step taking the step before it away (a ".." above
// the root stays).
std::string shown_path(const char *file) {
  std::string name(file);
  if (name.empty() || name[0] == '/') return name;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return name;
  std::vector<std::string> steps;
  size_t begin = 0;
  std::string whole = std::string(cwd) + "/" + name;
  while (begin <= whole.size()) {
    size_t end = whole.find('/', begin);
    if (end == std::string::npos) end = whole.size();
    std::string step = whole.substr(begin, end - begin);
    if (step == ".." && steps.size() > 1 && steps.back() != "..") {
      steps.pop_back();
    } else if (step != ".") {
      steps.push_back(step);
    }
    begin = end + 1;
  }
  std::string path;
  for (const std::string &step : steps) path += (path.empty() && step.empty() ? "" : "/") + step;
  return path.empty() ? "/" : path;
}

// Builds the element tree from expat's callbacks. Owns its parser; used by one thread, for one document.
class TreeBuilder {
 public:
  TreeBuilder() : parser_(XML_ParserCreate(nullptr)) {
    if (parser_ == nullptr) return;
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, start, end);
    XML_SetCharacterDataHandler(parser_, text);
    XML_SetStartDoctypeDeclHandler(parser_, doctype);
  }
  ~TreeBuilder() {
    if (parser_ != nullptr) XML_ParserFree(parser_);
  }
  TreeBuilder(const TreeBuilder &) = delete;
  TreeBuilder &operator=(const TreeBuilder &) = delete;

  // Hands the parser the next piece of the document (the last one with final set); false with *error
  // set once the document is refused.
  bool feed(const char *data, int length, bool final, std::string *error) {
    if (parser_ == nullptr) {
      *error = "cannot parse";
      return false;
    }
    if (XML_Parse(parser_, data, length, final) == XML_STATUS_OK) return true;
    *error = message();
    return false;
  }

  // The root, once the whole document has been fed.
  std::unique_ptr<XmlElement> take_root() { return std::move(root_); }

 private:
  std::string message() const {
    if (refused_doctype_) return kInvalidStructure;
    if (out_of_memory_) return "cannot parse";
    XML_Error code = XML_GetErrorCode(parser_);
    bool after_root = root_ != nullptr && open_.empty();
    if (code == XML_ERROR_NO_ELEMENTS && root_ == nullptr) return kInvalidStructure;
    if (code == XML_ERROR_TAG_MISMATCH && !open_.empty()) return "expected end of tag '" + open_.back()->name + "'";
    if (after_root && (code == XML_ERROR_JUNK_AFTER_DOC_ELEMENT || code == XML_ERROR_INVALID_TOKEN))
      return "comment or processing instruction expected";
    if (code == XML_ERROR_MISPLACED_XML_PI) return "XML or TEXT declaration must start at line 1, column 1";
    if (code == XML_ERROR_BAD_CHAR_REF) return "invalid character reference";
    // Any other fault in the words of the parser, with its place.
    return "line " + std::to_string(XML_GetCurrentLineNumber(parser_)) + ", column " +
           std::to_string(XML_GetCurrentColumnNumber(parser_) + 1) + ": " + XML_ErrorString(code);
  }

  // A callback that cannot allocate stops the parse; nothing may be thrown through expat.
  void stop_for_memory() {
    out_of_memory_ = true;
    XML_StopParser(parser_, XML_FALSE);
  }

  static void start(void *self, const XML_Char *name, const XML_Char **attributes) {
    TreeBuilder *b = static_cast<TreeBuilder *>(self);
    try {
      auto element = std::make_unique<XmlElement>();
      element->name = name;
      for (const XML_Char **a = attributes; *a != nullptr; a += 2) element->attributes.emplace_back(a[0], a[1]);
      XmlElement *raw = element.get();
      if (b->open_.empty()) {
        b->root_ = std::move(element);
      } else {
        b->open_.back()->children.push_back(std::move(element));
      }
      b->open_.push_back(raw);
    } catch (...) {
      b->stop_for_memory();
    }
  }

  static void end(void *self, const XML_Char *) {
    TreeBuilder *b = static_cast<TreeBuilder *>(self);
    b->open_.pop_back();
  }

  // The text belongs to the text content of every element that is open around it.
  static void text(void *self, const XML_Char *data, int length) {
    TreeBuilder *b = static_cast<TreeBuilder *>(self);
    try {
      for (XmlElement *element : b->open_) element->text.append(data, static_cast<size_t>(length));
    } catch (...) {
      b->stop_for_memory();
    }
  }

  static void doctype(void *self, const XML_Char *, const XML_Char *, const XML_Char *, int) {
    TreeBuilder *b = static_cast<TreeBuilder *>(self);
    b->refused_doctype_ = true;
    XML_StopParser(b->parser_, XML_FALSE);
  }

  XML_Parser parser_;
  std::unique_ptr<XmlElement> root_;
  std::vector<XmlElement *> open_;  // the elements started and not yet ended, outermost first
  bool refused_doctype_ = false;
  bool out_of_memory_ = false;
};

}  // namespace

const XmlElement *XmlElement::child(const std::string &wanted, unsigned long index) const {
  unsigned long seen = 0;
  for (const auto &c : children)
    if (c->name == wanted && ++seen == index) return c.get();
  return nullptr;
}

const std::string *XmlElement::attribute(const std::string &wanted) const {
  for (const auto &a : attributes)
    if (a.first == wanted) return &a.second;
  return nullptr;
}

bool XmlDoc::load_file(const char *file) {
  root_.reset();
  error_.clear();
  int fd = open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error_ = "unable to open primary document entity '" + shown_path(file) + "'";
    return false;
  }
  TreeBuilder builder;
  char buffer[kReadSize];
  bool ok = true;
  for (bool final = false; ok && !final;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = kUnreadable;
      ok = false;
      break;
    }
    final = n == 0;
    ok = builder.feed(buffer, static_cast<int>(n), final, &error_);
  }
  close(fd);
  if (ok) root_ = builder.take_root();
  return ok;
}

bool XmlDoc::load_text(const std::string &text) {
  root_.reset();
  error_.clear();
  if (text.size() > static_cast<size_t>(INT_MAX)) {
    error_ = kUnreadable;
    return false;
  }
  TreeBuilder builder;
  if (!builder.feed(text.data(), static_cast<int>(text.size()), true, &error_)) return false;
  root_ = builder.take_root();
  return true;
}
