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
#include "journal.h"
#include "query_answer.h"
#include "xml_doc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

const XmlElement *find_element(const XmlElement *root, const std::vector<Step> &steps) {
  if (root == nullptr || root->name != steps[0].name || steps[0].index != 1) return nullptr;
  const XmlElement *current = root;
  for (size_t i = 1; i < steps.size() && current != nullptr; ++i)
    current = current->child(steps[i].name, steps[i].index);
  return current;
}

// Parses FILE and prints the answer; the result is the exit status.
int query(const char *tool, const std::vector<Step> &steps, const char *attribute, const char *file) {
  XmlDoc xml;
  if (!xml.load_file(file)) {
    fprintf(stderr, "%s: %s: %s\n", tool, file, xml.error().c_str());
    return kUnusable;
  }
  int status = kAnswered;
  std::string answer;
  if (const XmlElement *element = find_element(xml.root(), steps); element == nullptr) {
    status = kMissing;
  } else if (attribute != nullptr) {
    const std::string *value = element->attribute(attribute);
    status = value == nullptr ? kMissing : kAnswered;
    if (value != nullptr) answer = *value;
  } else if (strcmp(tool, "xq_kids") == 0) {
    for (const auto &child : element->children) answer += child->name + '\n';
  } else {
    answer = element->text;
  }
  print_answer(answer);
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  const char *tool = tool_name(argv[0]);
  journal_run(tool, argc, argv);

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
    return query(tool, steps, attribute, file);
  } catch (...) {
    fprintf(stderr, "%s: %s: cannot parse\n", tool, file);
    return kUnusable;
  }
}
