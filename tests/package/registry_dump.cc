// Prints every registered function and class, one "function NAME" or
// "class NAME" line each, sorted. Built twice, against the static library
// linked plainly and against the shared library (which holds every file), so
// the two lists differ when a registering file lacks its anchor.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "host/runtime/class.h"
#include "host/runtime/function_table.h"
#include "host/runtime/symbol.h"

int main() {
  std::vector<std::string> lines;
  for (uint32_t id = 1; id < qds::Symbol::Count(); ++id) {
    const qds::Symbol name = qds::Symbol::FromId(id);
    if (qds::FindFunction(name)) lines.push_back("function " + name.Name());
    if (qds::FindClass(name)) lines.push_back("class " + name.Name());
  }
  std::sort(lines.begin(), lines.end());
  for (const std::string& line : lines) std::cout << line << '\n';
  return lines.empty() ? 1 : 0;
}
