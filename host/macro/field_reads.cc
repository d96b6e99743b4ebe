/*
 * Decides from the syntax tree whether a block's result rests on fields of its first parameter
 * alone, and whether its body is a single such read or one pure call on it. The scan accepts a
 * short list of expression kinds, refuses the rest, and gathers field names as it goes.
 */
#include "host/macro/field_reads.h"

#include <algorithm>

#include "host/runtime/function_table.h"

namespace qds {
namespace {

const Symbol kIIf("IIF");
const Symbol kPCount("PCOUNT");

class FieldReadScan {
 public:
  FieldReadScan(Symbol first, std::vector<Symbol>* reads) : first_(first), reads_(reads) {}

  bool Pure(const Expr& e) const {
    switch (e.kind) {
      case ExprKind::Literal:
      case ExprKind::Missing: return true;
      case ExprKind::Member:
        // The receiver must be the first parameter itself, not another name or a computed value.
        if (e.kids[0]->kind != ExprKind::Name || e.kids[0]->name != first_) return false;
        if (std::find(reads_->begin(), reads_->end(), e.name) == reads_->end()) reads_->push_back(e.name);
        return true;
      case ExprKind::Call:
        // IIF and PCOUNT compile to nodes of their own, not to calls.
        return e.name != kIIf && e.name != kPCount && IsPureFunction(e.name) && AllPure(e.kids);
      case ExprKind::Binary:
        // Other operators disqualify the block, so p:A + 1 passes and p:A / 2 does not.
        return (e.op == Op::Add || e.op == Op::Subtract || e.op == Op::Multiply) && AllPure(e.kids);
      case ExprKind::List: return AllPure(e.kids);
      // Nested blocks end here too, so an inner parameter cannot hide the first one during the
      // scan.
      default: return false;
    }
  }

  bool AllPure(const std::vector<ExprPtr>& items) const {
    return std::all_of(items.begin(), items.end(), [this](const ExprPtr& k) { return Pure(*k); });
  }

 private:
  Symbol first_;
  std::vector<Symbol>* reads_;
};

}  // namespace

bool PureFieldReads(const std::vector<Symbol>& params, const std::vector<ExprPtr>& body, std::vector<Symbol>* reads) {
  reads->clear();
  if (params.empty()) return false;
  const FieldReadScan scan(params[0], reads);
  if (scan.AllPure(body)) return true;
  // A failed scan may have recorded names already: p:A + x adds A before x is refused.
  reads->clear();
  return false;
}

bool SingleFieldCall(const std::vector<Symbol>& params, const std::vector<ExprPtr>& body, CodeBlock::FieldCall* shape) {
  if (params.empty() || body.size() != 1) return false;
  const auto isRead = [&params](const Expr& e) {
    return e.kind == ExprKind::Member && e.kids[0]->kind == ExprKind::Name && e.kids[0]->name == params[0];
  };
  const Expr& e = *body[0];
  if (isRead(e)) {
    *shape = {e.name, nullptr};
    return true;
  }
  if (e.kind != ExprKind::Call || e.kids.size() != 1 || !isRead(*e.kids[0])) return false;
  if (e.name == kIIf || e.name == kPCount || !IsPureFunction(e.name)) return false;
  const NativeFunction fn = FindFunction(e.name);
  // `*shape` is left untouched when the function is not found.
  if (!fn) return false;
  *shape = {e.kids[0]->name, fn};
  return true;
}

}  // namespace qds
