// RelationDefinition: the relation a parent server keeps to a child, from the
// arguments of SetRelation.
//
// SetRelation(oChild, uRelation, cRelation, ...) takes the relation in three
// forms, the same for every server that relates children (the table server
// and the array server):
//   - uRelation empty and cRelation a STRING: the text, compiled as the body
//     of {|Server| text};
//   - uRelation a code block or an object answering Eval: that block; the
//     text is cRelation when it is a STRING, else the EXPRESSION of a
//     qCodeBlock, else "";
//   - otherwise uRelation names fields (an array of names, or one name as a
//     STRING or SYMBOL): the text "Server:A+Server:B", compiled the same way.
//     In this form SetRelation has no text parameter and its later
//     parameters move up by one place (fieldList tells the caller).
// The block is evaluated with the parent server as its argument and gives
// the value the child seeks.
#pragma once

#include <string_view>
#include <vector>

#include "host/runtime/object.h"
#include "host/runtime/symbol.h"
#include "host/runtime/usual.h"

namespace qds {

struct RelationDefinition {
  Usual text = Usual("");  // the relation's text ("" when only a block was given)
  Usual block;             // evaluated with the parent
  bool fieldList = false;  // uRelation named fields
  // The field names of a field list when each is a plain word (so the block
  // only reads those members of the parent); empty otherwise.
  std::vector<Symbol> fieldNames;
};

// The block {|Server| text}; NIL when the text does not compile and the
// error block returned.
Usual CompileServerBlock(std::string_view text);

// Whether `uRelation` is the field-list form (not empty, neither a code
// block nor an object).
bool IsFieldListRelation(const Usual& uRelation);

// Makes the relation of `uRelation` and `cRelation`. FALSE when they give
// none: an argument error (EG_ARG through the error block, naming
// `function`) for a value of no form above, or the error of a text that does
// not compile.
bool MakeRelationDefinition(const Usual& uRelation, const Usual& cRelation, const char* function,
                            RelationDefinition* relation);

}  // namespace qds
