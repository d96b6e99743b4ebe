/*
 * Turns runtime values into text by appending to one string: a recursive Printer switches on the
 * value's type and calls itself for array elements. The `nested` flag, false at the top and true
 * inside arrays, decides whether a string is quoted. The Printer keeps a stack of the arrays it is
 * inside, which stops an array that contains itself from recursing without end.
 */
#include "tools/qsh/printer.h"

#include <cstdio>
#include <vector>

#include "host/runtime/class.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/date_functions.h"
#include "host/runtime/string_functions.h"

namespace qds::qsh {
namespace {

// Arrays nested deeper than this print as {...}: printing recurses, and a
// script can build nesting deep enough to exhaust the stack.
constexpr size_t kMaxDepth = 100;

// A string inside an array, in the first delimiters that do not occur in it.
void AppendQuoted(std::string& out, std::string_view text) {
  // Text without a double quote gets double quotes, say "hi" gets single quotes, and it's "so"
  // gets brackets. When the text holds both quotes and a `]`, the double quotes stay.
  char open = '"', close = '"';
  if (text.find('"') != std::string_view::npos) {
    if (text.find('\'') == std::string_view::npos) {
      open = close = '\'';
    } else if (text.find(']') == std::string_view::npos) {
      open = '[';
      close = ']';
    }
  }
  out += open;
  out += text;
  out += close;
}

class Printer {
 public:
  void Append(std::string& out, const Usual& value, bool nested) {
    switch (value.Type()) {
      case UType::Nil: out += "NIL"; return;
      case UType::Long:
      case UType::Float: out += AsString(value); return;
      case UType::Date: out += DToC(value.AsDate()); return;
      case UType::Logic: out += value.AsLogic() ? ".T." : ".F."; return;
      case UType::String:
        if (nested) {
          AppendQuoted(out, value.AsString());
        } else {
          out += value.AsString();
        }
        return;
      case UType::Symbol:
        if (value.AsSymbol().IsNull()) {
          out += "NULL_SYMBOL";
        } else {
          out += '#';
          out += value.AsSymbol().Name();
        }
        return;
      case UType::Array: AppendArray(out, value.AsArray()); return;
      case UType::Object:
        if (value.AsObject() == nullptr) {
          out += "NULL_OBJECT";
        } else {
          out += ClassName(value).Name();
        }
        return;
      case UType::CodeBlock: {
        std::string source = value.AsCodeBlock()->Source();
        out += source.empty() ? "{|| ... }" : source;
        return;
      }
      case UType::Ptr:
        if (value.AsPtr() == nullptr) {
          out += "NULL_PTR";
        } else {
          char text[32];
          std::snprintf(text, sizeof text, "PTR(%p)", value.AsPtr());
          out += text;
        }
        return;
    }
    out += '?';
  }

 private:
  void AppendArray(std::string& out, const Array* array) {
    if (array == nullptr) {
      out += "NULL_ARRAY";
      return;
    }
    // With 100 arrays open the next one prints as {...}. The scan compares addresses, so an equal
    // but distinct array is no cycle.
    bool cut = open_.size() >= kMaxDepth;
    for (const Array* open : open_) cut = cut || open == array;
    if (cut) {
      out += "{...}";
      return;
    }
    open_.push_back(array);
    out += '{';
    for (size_t i = 0; i < array->Size(); ++i) {
      if (i > 0) out += ", ";
      Append(out, array->items[i], true);
    }
    out += '}';
    // Popping lets an array that occurs twice side by side print in full both times; only arrays
    // still open count as a cycle.
    open_.pop_back();
  }

  // The arrays being printed, outermost first: an array met again among them
  // contains itself.
  std::vector<const Array*> open_;
};

}  // namespace

std::string FormatValue(const Usual& value) {
  std::string out;
  Printer().Append(out, value, false);
  return out;
}

std::string FormatElement(const Usual& value) {
  std::string out;
  Printer().Append(out, value, true);
  return out;
}

std::string FormatList(Args values) {
  std::string out;
  // One Printer can serve the whole list, since its stack is empty again after each value.
  Printer printer;
  for (uint32_t i = 0; i < values.PCount(); ++i) {
    if (i > 0) out += ' ';
    printer.Append(out, values[i], false);
  }
  return out;
}

}  // namespace qds::qsh
