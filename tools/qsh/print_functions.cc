/*
 * Prints argument lists to the active shell output: QOut and QQOut first turn all arguments into
 * one text with FormatList, then write it, and QOut alone ends the line. RegisterPrintFunctions
 * enters both in the function table, together with DbList, so that expressions can call them by
 * name.
 */
#include "tools/qsh/print_functions.h"

#include "host/runtime/function_table.h"
#include "tools/qsh/printer.h"
#include "tools/qsh/shell_output.h"
#include "tools/qsh/table_printer.h"

namespace qds::qsh {

Usual QOut(Args args) {
  // Format before writing: printing must not be half done when formatting fails.
  std::string text = FormatList(args);
  // Without an active output the arguments are still formatted, but nothing is written.
  if (ShellOutput* out = ActiveOutput()) {
    out->Write(text);
    out->EndLine();
  }
  return Usual();
}

Usual QQOut(Args args) {
  std::string text = FormatList(args);
  if (ShellOutput* out = ActiveOutput()) out->Write(text);
  return Usual();
}

void RegisterPrintFunctions() {
  RegisterFunction("QOut", &QOut, Purity::kEffects, "Shell",
                   {"QOut([uValue, ...])", "prints the values as ? does: separated by a blank, then a new line"});
  RegisterFunction("QQOut", &QQOut, Purity::kEffects, "Shell",
                   {"QQOut([uValue, ...])", "prints the values as ?? does, without ending the line"});
  RegisterFunction("DbList", &DbList, Purity::kEffects, "Shell",
                   {"DbList(oServer)", "prints the server's visible records as a table; returns how many"});
}

}  // namespace qds::qsh
