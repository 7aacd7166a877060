// Stand-in for the cluster's XML query tools. One program, installed under three names:
//
//   xq_value PATH FILE        prints the text of the element
//   xq_kids PATH FILE         prints the names of the element's child elements, one per line
//   xq_attr PATH ATTR FILE    prints the value of the element's attribute
//
// PATH names elements from the root down, separated by '/': "collection/logginglevel",
// "STATUS/COLLECTIONS/COLLECTION[2]/NODE[1]". A step "name[n]" is the n-th child element of that name
// (counting from 1), a step "name" the first. Exit status: 0 answered (an empty text prints nothing),
// 1 no such element or attribute, 2 bad usage or a file that is unreadable, ill-formed or carries a
// DOCTYPE. A DOCTYPE is refused outright, so no DTD or external entity is ever loaded.
//
// When VEMK_JOURNAL names a file, each run appends its name and arguments to it, separated by tabs.
#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "journal.h"
#include "xml_doc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace xercesc;

namespace {

constexpr int kAnswered = 0;
constexpr int kMissing = 1;
constexpr int kUnusable = 2;

struct Step {
  std::string name;
  unsigned long index;  // 1-based
};

bool parse_path(const std::string &path, std::vector<Step> &steps) {
  size_t begin = 0;
  while (begin <= path.size()) {
    size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    std::string step = path.substr(begin, end - begin);
    Step parsed{step, 1};
    size_t bracket = step.find('[');
    if (bracket != std::string::npos) {
      std::string digits = step.substr(bracket + 1);
      if (digits.size() < 2 || digits.back() != ']') return false;
      digits.pop_back();
      if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
      parsed.name = step.substr(0, bracket);
      parsed.index = strtoul(digits.c_str(), nullptr, 10);
      if (parsed.index == 0) return false;
    }
    if (parsed.name.empty()) return false;
    steps.push_back(parsed);
    begin = end + 1;
  }
  return !steps.empty();
}

const DOMElement *find_element(const DOMElement *root, const std::vector<Step> &steps) {
  if (root == nullptr || utf8(root->getTagName()) != steps[0].name || steps[0].index != 1) return nullptr;
  const DOMElement *current = root;
  for (size_t i = 1; i < steps.size() && current != nullptr; ++i) {
    const DOMElement *match = nullptr;
    unsigned long seen = 0;
    for (const DOMElement *child = current->getFirstElementChild(); child != nullptr;
         child = child->getNextElementSibling()) {
      if (utf8(child->getTagName()) == steps[i].name && ++seen == steps[i].index) {
        match = child;
        break;
      }
    }
    current = match;
  }
  return current;
}

// Parses FILE and prints the answer; the result is the exit status.
int query(const char *tool, const std::vector<Step> &steps, const char *attribute, const char *file) {
  XmlDoc xml;
  if (!xml.load_file(file)) {
    fprintf(stderr, "%s: %s: %s\n", tool, file, xml.error().c_str());
    return kUnusable;
  }
  int status = kUnusable;
  std::string answer;
  try {
    if (const DOMElement *element = find_element(xml.root(), steps); element == nullptr) {
      status = kMissing;
    } else if (attribute != nullptr) {
      XMLCh *name = XMLString::transcode(attribute);
      const DOMAttr *node = element->getAttributeNode(name);
      XMLString::release(&name);
      status = node == nullptr ? kMissing : kAnswered;
      if (node != nullptr) answer = utf8(node->getValue());
    } else if (strcmp(tool, "xq_kids") == 0) {
      for (const DOMElement *child = element->getFirstElementChild(); child != nullptr;
           child = child->getNextElementSibling())
        answer += utf8(child->getTagName()) + '\n';
      status = kAnswered;
    } else {
      answer = utf8(element->getTextContent());
      status = kAnswered;
    }
  } catch (...) {
    fprintf(stderr, "%s: %s: cannot parse\n", tool, file);
    return kUnusable;
  }
  if (!answer.empty() && answer.back() != '\n') answer += '\n';
  fputs(answer.c_str(), stdout);
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  const char *slash = strrchr(argv[0], '/');
  const char *tool = slash != nullptr ? slash + 1 : argv[0];
  std::vector<std::string> fields = {tool};
  fields.insert(fields.end(), argv + 1, argv + argc);
  journal(fields);

  const char *attribute = nullptr;
  const char *file = nullptr;
  if ((strcmp(tool, "xq_value") == 0 || strcmp(tool, "xq_kids") == 0) && argc == 3) {
    file = argv[2];
  } else if (strcmp(tool, "xq_attr") == 0 && argc == 4) {
    attribute = argv[2];
    file = argv[3];
  } else {
    fprintf(stderr, "usage: xq_value PATH FILE | xq_kids PATH FILE | xq_attr PATH ATTRIBUTE FILE\n");
    return kUnusable;
  }
  std::vector<Step> steps;
  if (!parse_path(argv[1], steps)) {
    fprintf(stderr, "%s: bad element path '%s'\n", tool, argv[1]);
    return kUnusable;
  }

  try {
    XMLPlatformUtils::Initialize();
  } catch (...) {
    fprintf(stderr, "%s: the XML library does not start\n", tool);
    return kUnusable;
  }
  int status = query(tool, steps, attribute, file);
  XMLPlatformUtils::Terminate();
  return status;
}
