/*
 * Answers Help() calls from the function and class registries, read anew at each call. Without an
 * argument, or with NIL, List() prints the names grouped by topic; otherwise Describe() gathers
 * the entries that match a name. The helpers return text and leave the printing to List() and
 * Help(), which pass it to Print(). An empty text means no match, so lookups can simply be joined
 * and Help() reports a miss in one place.
 */
#include "tools/qsh/help_function.h"

#include <map>
#include <string>
#include <vector>

#include "host/runtime/class.h"
#include "host/runtime/function_table.h"
#include "host/runtime/type_functions.h"
#include "tools/qsh/shell_output.h"

namespace qds::qsh {
namespace {

constexpr size_t kWidth = 100;
constexpr std::string_view kOther = "Other";

// Without an active output the text is dropped.
void Print(const std::string& text) {
  if (ShellOutput* out = ActiveOutput()) out->Write(text);
}

// `names` after `label`, wrapped at kWidth with the continuation lines
// indented under the first name.
std::string Wrapped(const std::string& label, const std::vector<std::string>& names) {
  std::string text = label, line;
  const size_t indent = label.size();
  size_t column = indent;
  for (const std::string& name : names) {
    // A break needs a name already on the line, so a name too long for the width gets a line of
    // its own and no blank line precedes it. The 1 is the separating space: at column 95 a name of
    // 4 ends at exactly 100 and stays, one of 5 wraps.
    if (column > indent && column + 1 + name.size() > kWidth) {
      text += '\n' + std::string(indent, ' ');
      column = indent;
    }
    if (column > indent) {
      text += ' ';
      ++column;
    }
    text += name;
    column += name.size();
  }
  return text + '\n';
}

// The label keeps at least one trailing space, whatever the width. A topic of 4 letters takes 2 +
// 4 + 1 = 7 columns at width 0, and 10 at width 10.
std::string Padded(std::string_view topic, size_t width) {
  std::string label = "  " + std::string(topic.empty() ? kOther : topic);
  label.resize(std::max(label.size() + 1, width), ' ');
  return label;
}

void List() {
  // The maps sort the topics, and the empty topic, shown as kOther, comes first. Names within a
  // topic keep the registry's order.
  std::map<std::string, std::vector<std::string>> functions, classes;
  for (const FunctionDoc& f : FunctionDocs()) functions[f.topic].push_back(f.name);
  for (const ClassDescriptor* c : RegisteredClasses()) classes[c->Topic()].push_back(c->Spelled());
  // Padding to width 0 measures each label's least size; the largest, taken over both groups,
  // lines up functions and classes in one column.
  size_t width = 0;
  for (const auto* group : {&functions, &classes}) {
    for (const auto& [topic, names] : *group) width = std::max(width, Padded(topic, 0).size());
  }
  std::string text = "Help(\"name\") or Help(#name) tells more of a function, a class or a method.\nFunctions\n";
  for (const auto& [topic, names] : functions) text += Wrapped(Padded(topic, width), names);
  text += "Classes\n";
  for (const auto& [topic, names] : classes) text += Wrapped(Padded(topic, width), names);
  Print(text);
}

// No summary gives no line at all, rather than a blank one.
std::string Explained(const std::string& summary) { return summary.empty() ? std::string() : "  " + summary + '\n'; }

const char* KindOf(ClassDescriptor::MemberKind kind) {
  switch (kind) {
    case ClassDescriptor::MemberKind::kMethod: return "method";
    case ClassDescriptor::MemberKind::kAccess: return "access";
    default: return "assign";
  }
}

const char* PluralOf(ClassDescriptor::MemberKind kind) {
  switch (kind) {
    case ClassDescriptor::MemberKind::kMethod: return "methods";
    case ClassDescriptor::MemberKind::kAccess: return "accesses";
    default: return "assigns";
  }
}

// Without a signature the heading falls back to the class name followed by {}.
std::string DescribeClass(const ClassDescriptor& c) {
  std::string text = (c.Signature().empty() ? c.Spelled() + "{}" : c.Signature()) + "  [class" +
                     (c.Topic().empty() ? "" : ", " + c.Topic()) + "]\n" + Explained(c.Summary());
  if (const ClassDescriptor* parent = c.Parent()) text += "  inherits from " + parent->Spelled() + '\n';
  // Keyed by kind, so members are grouped in the order of the enum's values, and a kind without
  // members prints no heading.
  std::map<ClassDescriptor::MemberKind, std::vector<std::string>> members;
  for (const ClassDescriptor::MemberDoc& m : c.MemberDocs()) members[m.kind].push_back(m.name);
  for (const auto& [kind, names] : members) text += Wrapped(std::string("  ") + PluralOf(kind) + ": ", names);
  return text;
}

std::string DescribeMember(const ClassDescriptor& c, const ClassDescriptor::MemberDoc& m) {
  std::string call = m.signature.empty() ? m.name : m.signature;
  return c.Spelled() + ":" + call + "  [" + KindOf(m.kind) + " of " + c.Spelled() + "]\n" + Explained(m.summary);
}

// The members named `member` of `cls` (every class when null).
std::string DescribeMembers(const ClassDescriptor* cls, std::string_view member) {
  std::string text;
  // Both sides are upper-cased, so case does not matter. Each match adds its own entry, so an
  // access and an assign of the same name both appear.
  const std::string upper = AsciiUpper(member);
  for (const ClassDescriptor* c : RegisteredClasses()) {
    if (cls && c != cls) continue;
    for (const ClassDescriptor::MemberDoc& m : c->MemberDocs()) {
      if (AsciiUpper(m.name) == upper) text += DescribeMember(*c, m);
    }
  }
  return text;
}

// A name with a colon is split at the first one and looked up as a member of that class alone; an
// unknown class gives an empty text. A plain name may be a function, a class and a member at once,
// and all the matches are joined in that order.
std::string Describe(std::string_view name) {
  if (size_t colon = name.find(':'); colon != std::string_view::npos) {
    const ClassDescriptor* c = FindClass(Symbol(name.substr(0, colon)));
    return c ? DescribeMembers(c, name.substr(colon + 1)) : std::string();
  }
  std::string text;
  const std::string upper = AsciiUpper(name);
  for (const FunctionDoc& f : FunctionDocs()) {
    if (AsciiUpper(f.name) != upper) continue;
    text += (f.signature.empty() ? f.name + "()" : f.signature) + "  [function" +
            (f.topic.empty() ? "" : ", " + f.topic) + "]\n" + Explained(f.summary);
  }
  if (const ClassDescriptor* c = FindClass(Symbol(name))) text += DescribeClass(*c);
  return text + DescribeMembers(nullptr, name);
}

}  // namespace

Usual Help(Args args) {
  // The count is tested first, so args[0] is read only when an argument was passed.
  if (args.PCount() == 0 || args[0].IsNil()) {
    List();
    return Usual();
  }
  std::string name;
  if (args[0].IsString()) {
    name = args[0].ToStdString();
  } else if (args[0].IsSymbol()) {
    name = args[0].AsSymbol().Name();
  } else {
    return ArgError("Help", 1, "STRING or SYMBOL", args);
  }
  // An empty name skips the lookup and is reported as a miss.
  std::string text = name.empty() ? std::string() : Describe(name);
  Print(text.empty() ? "Help: nothing is named " + name + '\n' : text);
  return Usual();
}

void RegisterHelpFunction() {
  RegisterFunction("Help", &Help, Purity::kEffects, "Shell",
                   {"Help([cName | symName])", "lists the functions and classes, or tells what one of them is"});
}

}  // namespace qds::qsh
