/*
 * Builds error objects, passes them to the current error block and lets a recover region end the
 * work in progress. RaiseError evaluates the installed block with the error: the default block
 * throws HostError, a region's block throws BreakSignal, and another block may return a value for
 * the raiser to go on with. They share g_error_block, which SetErrorBlock and RecoverRegion
 * replace. The class descriptors make the C++ members available by name.
 */
#include "host/runtime/error.h"

#include <utility>

#include "host/runtime/codeblock.h"

namespace qds {
namespace {

Usual g_error_block;  // NIL: the default block

// The member pointer is a template argument, so each field gets a plain function of its own to
// register. The cast holds because Member is applied to the Error class alone, whose descendants
// keep the same fields.
template <Usual Error::*M>
Usual Get(Object& self, Args) {
  return static_cast<Error&>(self).*M;
}

template <Usual Error::*M>
Usual Put(Object& self, Args args) {
  static_cast<Error&>(self).*M = args[0];
  return args[0];
}

template <Usual Error::*M>
void Member(ClassDescriptor& c, std::string_view name) {
  c.Access(name, &Get<M>).Assign(name, &Put<M>);
}

}  // namespace

std::string ErrString(int genCode) {
  switch (genCode) {
    case EG_ARG: return "Argument error";
    case EG_BOUND: return "Bound error";
    case EG_STROVERFLOW: return "String overflow";
    case EG_NUMOVERFLOW: return "Numeric overflow";
    case EG_ZERODIV: return "Zero divisor";
    case EG_NUMERR: return "Numeric error";
    case EG_SYNTAX: return "Syntax error";
    case EG_COMPLEXITY: return "Operation too complex";
    case EG_MEM: return "Memory low";
    case EG_NOFUNC: return "Undefined function";
    case EG_NOMETHOD: return "No exported method";
    case EG_NOVAR: return "Variable does not exist";
    case EG_NOALIAS: return "Alias does not exist";
    case EG_NOVARMETHOD: return "No exported variable";
    case EG_BADALIAS: return "Illegal characters in alias";
    case EG_DUPALIAS: return "Alias already in use";
    case EG_NOCLASS: return "Class does not exist";
    case EG_CREATE: return "Create error";
    case EG_OPEN: return "Open error";
    case EG_CLOSE: return "Close error";
    case EG_READ: return "Read error";
    case EG_WRITE: return "Write error";
    case EG_PRINT: return "Print error";
    case EG_UNSUPPORTED: return "Operation not supported";
    case EG_LIMIT: return "Limit exceeded";
    case EG_CORRUPTION: return "Corruption detected";
    case EG_DATATYPE: return "Data type error";
    case EG_DATAWIDTH: return "Data width error";
    case EG_NOTABLE: return "Workarea not in use";
    case EG_NOORDER: return "Workarea not indexed";
    case EG_SHARED: return "Exclusive required";
    case EG_UNLOCKED: return "Lock required";
    case EG_READONLY: return "Write not allowed";
    case EG_APPENDLOCK: return "Append lock failed";
    case EG_LOCK: return "Lock failure";
    default: return "";
  }
}

// The codes are numbered as FileErrorCode returns them, so an FError of 32 reads "Sharing
// violation".
std::string DosErrString(int osCode) {
  switch (osCode) {
    case 1: return "Invalid function";
    case 2: return "File not found";
    case 3: return "Path not found";
    case 4: return "Too many open files";
    case 5: return "Access denied";
    case 6: return "Invalid handle";
    case 8: return "Insufficient memory";
    case 15: return "Invalid drive";
    case 19: return "Write-protected disk";
    case 21: return "Drive not ready";
    case 29: return "Write fault";
    case 30: return "Read fault";
    case 32: return "Sharing violation";
    case 33: return "Lock violation";
    case 39: return "Disk full";
    case 80: return "File already exists";
    case 87: return "Invalid parameter";
    case 112: return "Not enough disk space";
    default: return "Unknown operating-system error";
  }
}

std::string Error::Message() const {
  std::string text(description.AsString());
  // An error with code 1, no description and the operation "Val" reads "Argument error (Val)".
  if (text.empty()) text = ErrString(genCode.AsLong());
  if (!operation.AsString().empty()) text += " (" + std::string(operation.AsString()) + ")";
  return text;
}

const ClassDescriptor& Error::ClassInfo() {
  // Built on first use and not deleted, so references to the descriptor stay valid until the
  // process ends, even in static destructors.
  static ClassDescriptor* cls = [] {
    auto* c = new ClassDescriptor("Error", &ObjectClass(), &Construct<Error>);
    c->Describe("Errors", {"Error{}", "an error: GenCode, Description, Operation, Args and the other members"});
    Member<&Error::subSystem>(*c, "SubSystem");
    Member<&Error::subCode>(*c, "SubCode");
    Member<&Error::genCode>(*c, "GenCode");
    Member<&Error::osCode>(*c, "OSCode");
    Member<&Error::severity>(*c, "Severity");
    Member<&Error::description>(*c, "Description");
    Member<&Error::fileName>(*c, "FileName");
    Member<&Error::operation>(*c, "Operation");
    Member<&Error::funcSym>(*c, "FuncSym");
    Member<&Error::callFuncSym>(*c, "CallFuncSym");
    Member<&Error::methodSelf>(*c, "MethodSelf");
    Member<&Error::args>(*c, "Args");
    Member<&Error::argNum>(*c, "ArgNum");
    Member<&Error::canDefault>(*c, "CanDefault");
    Member<&Error::canRetry>(*c, "CanRetry");
    Member<&Error::canSubstitute>(*c, "CanSubstitute");
    Member<&Error::tries>(*c, "Tries");
    return c;
  }();
  return *cls;
}

const ClassDescriptor& DbError::ClassInfo() {
  static ClassDescriptor* cls = [] {
    // With Error as its parent, DbError shares the named members and counts as an Error in
    // DefaultErrorBlock's class test.
    auto* c = new ClassDescriptor("DbError", &Error::ClassInfo(), &Construct<DbError>);
    c->Describe("Errors", {"DbError{}", "an error of the database subsystem"});
    return c;
  }();
  return *cls;
}

// Registers both classes by name before any script can instantiate them.
static const bool kErrorClassesRegistered = (Error::ClassInfo(), DbError::ClassInfo(), true);

Ref<Error> MakeError(int genCode, std::string_view description, std::string_view operation, Args args,
                     std::string_view subSystem) {
  auto e = MakeRef<Error>();
  e->genCode = Usual(genCode);
  e->description = Usual(description);
  e->operation = Usual(operation);
  e->subSystem = Usual(subSystem);
  // The arguments are copied into a new array, so the error can outlive the call that raised it.
  // Without arguments the member keeps its null array.
  if (args.PCount() > 0) e->args = Usual(MakeRef<Array>(std::vector<Usual>(args.begin(), args.end())));
  return e;
}

// error_ is declared before text_ and so is filled first; the text is read from error_ because e
// has been moved from. Later changes to the error object do not alter what().
HostError::HostError(Ref<Error> e) : error_(std::move(e)), text_(error_ ? error_->Message() : "error") {}

void Break(const Usual& value) { throw BreakSignal(value); }

const Usual& DefaultErrorBlock() {
  static const Usual* block = new Usual(MakeBlock([](Args args) -> Usual {
    Object* o = args[0].AsObject();
    // An Error leaves as HostError, another value as BreakSignal. Neither path returns, so under
    // this block RaiseError does not return either.
    if (o && o->Class().IsKindOf(Error::ClassInfo())) throw HostError(Ref<Error>(static_cast<Error*>(o)));
    throw BreakSignal(args[0]);
  }));
  return *block;
}

Usual ErrorBlock() { return g_error_block.IsNil() ? DefaultErrorBlock() : g_error_block; }

Usual SetErrorBlock(const Usual& block) {
  // ErrorBlock replaces NIL by the default block, so the caller gets a block it can evaluate or
  // pass back here.
  Usual previous = ErrorBlock();
  g_error_block = block;
  return previous;
}

Usual RaiseError(const Ref<Error>& error) {
  Usual handler = ErrorBlock();
  // A value that cannot be evaluated must not reach EvalBlock: its argument error would be raised
  // through the same value and recurse.
  if (!IsEvaluable(handler)) throw HostError(error);
  Usual arg{Ref<Object>(error)};
  return EvalBlock(handler, Args(&arg, 1));
}

Usual RaiseError(int genCode, std::string_view description, std::string_view operation, Args args) {
  return RaiseError(MakeError(genCode, description, operation, args));
}

namespace {
const Usual& RecoverBlock() {
  // Break does not return, so the error leaves as the BreakSignal value that Recover hands to its
  // caller.
  static const Usual* block = new Usual(MakeBlock([](Args args) -> Usual { Break(args[0]); }));
  return *block;
}
}  // namespace

// The region swaps the block in place: NIL (the default block) comes back as
// NIL, and no copy of the block is made on the way in or out.
RecoverRegion::RecoverRegion()
    : depth_(reinterpret_cast<uintptr_t>(__builtin_frame_address(0))),
      saved_(std::exchange(g_error_block, RecoverBlock())) {}
// In Recover this runs during unwinding, before the catch clause, so code there already sees the
// outer block. Nested regions restore in reverse order.
RecoverRegion::~RecoverRegion() { g_error_block = std::move(saved_); }

}  // namespace qds

QDS_REGISTRATION_ANCHOR(error);
