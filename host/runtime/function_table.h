// The table of callable host functions.
//
// Maps an upper-case name to a C++ function over Usual arguments. The macro
// compiler resolves function calls here when it compiles a text; the library
// registers its functions at static-initialisation time with a
// FunctionRegistrar in the file that implements them; such a file carries a
// registration anchor (registration.h) so that a static link keeps it.
//
// A function registered as pure answers from its arguments alone: it reads
// no setting and no other state, and changes nothing (it may raise an error
// for bad arguments, the same one for the same arguments). The compiler uses
// this to tell which texts are pure functions of their inputs.
//
// Each registration may carry a topic ("Strings", "Arrays", ...) and its
// help (help_text.h), which the shell's Help() lists; FunctionDocs() gives
// them all.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "host/runtime/help_text.h"
#include "host/runtime/registration.h"
#include "host/runtime/usual.h"

namespace qds {

using NativeFunction = Usual (*)(Args args);

enum class Purity : uint8_t { kEffects, kPure };

// Adds or replaces a function; a replaced function keeps no purity, topic
// or help it had. `name` is kept as spelled, for the help.
void RegisterFunction(std::string_view name, NativeFunction fn, Purity purity = Purity::kEffects,
                      std::string_view topic = {}, HelpText help = {});

// The function registered under `name`, or nullptr.
NativeFunction FindFunction(Symbol name) noexcept;

// Whether the function registered under `name` is pure (see above).
bool IsPureFunction(Symbol name) noexcept;

// A registered function as the help shows it.
struct FunctionDoc {
  std::string name;  // as registered: "PadR"
  std::string topic;
  std::string signature;
  std::string summary;
};

// Every registered function, in the order of their upper-case names.
std::vector<FunctionDoc> FunctionDocs();

// One function of a FunctionRegistrar: {"Upper", &FnUpper} or, with its
// help, {"Upper", &FnUpper, {"Upper(cText)", "the text in upper case"}}.
struct FunctionEntry {
  FunctionEntry(std::string_view entryName, NativeFunction entryFn, HelpText entryHelp = {}) noexcept
      : name(entryName), fn(entryFn), help(entryHelp) {}
  std::string_view name;
  NativeFunction fn;
  HelpText help;
};

// Registers a list of functions when constructed (use as a file-level
// static), all with the same purity and topic.
struct FunctionRegistrar {
  FunctionRegistrar(std::initializer_list<FunctionEntry> fns, Purity purity = Purity::kEffects,
                    std::string_view topic = {}) {
    for (const FunctionEntry& e : fns) RegisterFunction(e.name, e.fn, purity, topic, e.help);
  }
  FunctionRegistrar(std::initializer_list<FunctionEntry> fns, std::string_view topic)
      : FunctionRegistrar(fns, Purity::kEffects, topic) {}
};

}  // namespace qds
