// RelationDefinition: the three forms of SetRelation's relation argument.
#include "host/framework/relation_definition.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "host/macro/macro.h"
#include "host/runtime/class.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/string_functions.h"
#include "host/runtime/type_functions.h"

namespace qds {
namespace {

// One field name of a field-list relation: a non-empty STRING or a SYMBOL.
bool IsFieldName(const Usual& u) {
  return (u.IsSymbol() && !u.AsSymbol().IsNull()) || (u.IsString() && !AllTrimView(u.AsString()).empty());
}

std::vector<Usual> FieldNames(const Usual& uRelation) {
  if (const Array* list = uRelation.AsArray()) return list->items;
  return {uRelation};
}

// "Server:A+Server:B" for the names; FALSE when one is no name.
bool FieldListText(const std::vector<Usual>& names, std::string* text) {
  if (names.empty()) return false;
  for (const Usual& name : names) {
    if (!IsFieldName(name)) return false;
    if (!text->empty()) *text += "+";
    *text += "Server:" + AsString(name);
  }
  return true;
}

// The member names the block of FieldListText reads, one per name; none when
// a name is not a plain word (the text then says more than "Server:NAME").
std::vector<Symbol> FieldListSymbols(const std::vector<Usual>& names) {
  std::vector<Symbol> symbols;
  for (const Usual& name : names) {
    const std::string word = AsString(name);
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (word.empty() || !letter(word[0])) return {};
    for (char c : word) {
      if (!letter(c) && !(c >= '0' && c <= '9')) return {};
    }
    symbols.emplace_back(word);
  }
  return symbols;
}

// The EXPRESSION text of a qCodeBlock object; NIL for any other value.
Usual QCodeBlockText(const Usual& u) {
  static const Symbol qCodeBlock("qCodeBlock");
  static const Symbol expression("EXPRESSION");
  if (!IsInstanceOfUsual(u, qCodeBlock)) return Usual();
  Usual text = IVarGet(u, expression);
  return text.IsString() ? text : Usual();
}

constexpr const char* kExpected = "a code block, an object answering Eval, a text or field names";

}  // namespace

Usual CompileServerBlock(std::string_view text) {
  Ref<CodeBlock> block = CompileBlockBody({"Server"}, text);
  return block ? Usual(block) : Usual();
}

bool IsFieldListRelation(const Usual& uRelation) {
  return !IsEmpty(uRelation) && !uRelation.IsCodeBlock() && !uRelation.IsObject();
}

bool MakeRelationDefinition(const Usual& uRelation, const Usual& cRelation, const char* function,
                            RelationDefinition* relation) {
  if (IsEmpty(uRelation) && cRelation.IsString()) {
    relation->text = cRelation;
    relation->block = CompileServerBlock(cRelation.AsString());
    return !relation->block.IsNil();
  }
  if (uRelation.IsCodeBlock() || uRelation.IsObject()) {
    if (!IsEvaluable(uRelation)) {
      ArgError(function, 2, kExpected, Args(&uRelation, 1));
      return false;
    }
    relation->block = uRelation;
    if (cRelation.IsString()) {
      relation->text = cRelation;
    } else if (Usual expression = QCodeBlockText(uRelation); expression.IsString()) {
      relation->text = expression;
    }
    return true;
  }
  const std::vector<Usual> names = FieldNames(uRelation);
  std::string text;
  if (!FieldListText(names, &text)) {
    ArgError(function, 2, kExpected, Args(&uRelation, 1));
    return false;
  }
  relation->text = Usual(text);
  relation->block = CompileServerBlock(text);
  if (relation->block.IsNil()) return false;
  relation->fieldList = true;
  relation->fieldNames = FieldListSymbols(names);
  return true;
}

}  // namespace qds
