// Error objects, raising, and recover regions.
//
// Raising an error evaluates the current error block with an Error object.
// The default block throws HostError, which ends the evaluation; a block that
// returns a value lets the raiser go on with that value. A recover region
// (Recover below) installs a block that ends the region with the error, and
// restores the previous block on every path. No C++ exception other than
// HostError and BreakSignal is thrown by the runtime.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "host/runtime/class.h"
#include "host/runtime/eval_depth.h"
#include "host/runtime/usual.h"

namespace qds {

// Generic error codes of the host language.
enum GenCode : int {
  EG_ARG = 1,
  EG_BOUND = 2,
  EG_STROVERFLOW = 3,
  EG_NUMOVERFLOW = 4,
  EG_ZERODIV = 5,
  EG_NUMERR = 6,
  EG_SYNTAX = 7,
  EG_COMPLEXITY = 8,
  EG_MEM = 11,
  EG_NOFUNC = 12,
  EG_NOMETHOD = 13,
  EG_NOVAR = 14,
  EG_NOALIAS = 15,
  EG_NOVARMETHOD = 16,
  EG_BADALIAS = 17,
  EG_DUPALIAS = 18,
  EG_NOCLASS = 19,
  EG_CREATE = 20,
  EG_OPEN = 21,
  EG_CLOSE = 22,
  EG_READ = 23,
  EG_WRITE = 24,
  EG_PRINT = 25,
  EG_UNSUPPORTED = 30,
  EG_LIMIT = 31,
  EG_CORRUPTION = 32,
  EG_DATATYPE = 33,
  EG_DATAWIDTH = 34,
  EG_NOTABLE = 35,
  EG_NOORDER = 36,
  EG_SHARED = 37,
  EG_UNLOCKED = 38,
  EG_READONLY = 39,
  EG_APPENDLOCK = 40,
  EG_LOCK = 41,
};

enum Severity : int { ES_WHOCARES = 0, ES_WARNING = 1, ES_ERROR = 2, ES_CATASTROPHIC = 3 };

// Standard text of a generic code ("Argument error", ...); "" if unknown.
std::string ErrString(int genCode);
// Standard text of an operating-system error code ("File not found", ...).
std::string DosErrString(int osCode);

// The host's error object. Members are plain values read and written by name
// (SubSystem, GenCode, Description, ...) through accesses and assigns.
class Error : public Object {
 public:
  Error() noexcept : Error(ClassInfo()) {}

  Usual subSystem = Usual("BASE");
  Usual subCode = Usual(0);
  Usual genCode = Usual(0);
  Usual osCode = Usual(0);
  Usual severity = Usual(static_cast<int>(ES_ERROR));
  Usual description = Usual("");
  Usual fileName = Usual("");
  Usual operation = Usual("");
  Usual funcSym = Usual::NullSymbol();
  Usual callFuncSym = Usual::NullSymbol();
  Usual methodSelf = Usual::NullObject();
  Usual args = Usual::NullArray();
  Usual argNum = Usual(0);
  Usual canDefault = Usual(false);
  Usual canRetry = Usual(false);
  Usual canSubstitute = Usual(false);
  Usual tries = Usual(0);

  // "Description" or, when empty, the ErrString of the generic code, with the
  // operation appended when there is one.
  std::string Message() const;

  static const ClassDescriptor& ClassInfo();

 protected:
  explicit Error(const ClassDescriptor& cls) noexcept : Object(cls) {}
};

// The database subsystem's error object; same members as Error.
class DbError : public Error {
 public:
  DbError() noexcept : Error(ClassInfo()) {}
  static const ClassDescriptor& ClassInfo();
};

// Builds an error with the common members filled.
Ref<Error> MakeError(int genCode, std::string_view description, std::string_view operation = {},
                     Args args = {}, std::string_view subSystem = "BASE");

// The exception that carries an error out of an evaluation.
class HostError : public std::exception {
 public:
  explicit HostError(Ref<Error> e);
  const char* what() const noexcept override { return text_.c_str(); }
  const Ref<Error>& GetError() const noexcept { return error_; }

 private:
  Ref<Error> error_;
  std::string text_;
};

// Thrown by Break(value); caught by the nearest recover region.
class BreakSignal : public std::exception {
 public:
  explicit BreakSignal(Usual v) : value(std::move(v)) {}
  const char* what() const noexcept override { return "Break"; }
  Usual value;
};

[[noreturn]] void Break(const Usual& value);

// The current error block (NIL means the default: throw HostError).
Usual ErrorBlock();
// Installs `block` and returns the previous one.
Usual SetErrorBlock(const Usual& block);
// The built-in block that throws HostError with the error it is given.
const Usual& DefaultErrorBlock();

// Evaluates the error block with `error` and returns what the block returns.
Usual RaiseError(const Ref<Error>& error);
// Shorthand: builds the error and raises it.
Usual RaiseError(int genCode, std::string_view description, std::string_view operation = {},
                 Args args = {});

// Installs the recover block for its lifetime and restores the previous error
// block on destruction. A region also counts as an evaluation in progress
// (EvalDepth): once an evaluation inside it went too deep, every further one
// is refused until the outermost region or evaluation ends. A record loop
// that recovers from the refused evaluation of one record and goes on at the
// next would otherwise go down to the limit again at every record.
class RecoverRegion {
 public:
  RecoverRegion();
  ~RecoverRegion();
  RecoverRegion(const RecoverRegion&) = delete;
  RecoverRegion& operator=(const RecoverRegion&) = delete;

 private:
  EvalDepth depth_;
  Usual saved_;
};

// Runs `body` inside a recover region. Returns TRUE when the body completed;
// FALSE when an error or a Break ended it, with the error object (or the
// Break value) in `*recovered`.
template <class F>
bool Recover(F&& body, Usual* recovered) {
  try {
    RecoverRegion region;
    body();
    return true;
  } catch (const BreakSignal& b) {
    if (recovered) *recovered = b.value;
  } catch (const HostError& e) {
    if (recovered) *recovered = Usual(Ref<Object>(e.GetError()));
  }
  return false;
}

}  // namespace qds
