// How the query stand-ins print an answer: nothing when it is empty, else the text and a newline unless
// it ends with one. The programs read the answer up to its first newline.
#pragma once

#include <stdio.h>

#include <string>

inline void print_answer(const std::string &answer) {
  if (answer.empty()) return;
  fputs(answer.c_str(), stdout);
  if (answer.back() != '\n') putchar('\n');
}
