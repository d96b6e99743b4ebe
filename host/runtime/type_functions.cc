/*
 * Puts thin script-callable wrappers around the runtime's type, settings, message and error-text
 * functions. A wrapper checks its arguments, converts names with NameArgument and numbers with
 * ToInteger, and then calls the runtime function. When a check fails it returns the result of
 * ArgError at once, so the runtime function is not reached. The registrars at the end connect
 * script names to the wrappers.
 */
#include "host/runtime/type_functions.h"

#include <array>
#include <cmath>
#include <string>

#include "host/runtime/class.h"
#include "host/runtime/error.h"
#include "host/runtime/function_table.h"
#include "host/runtime/settings.h"

namespace qds {

Usual ArgError(std::string_view function, uint32_t argNo, std::string_view expected, Args args) {
  // `argNo` is unsigned, so 0 must not reach the subtraction, where it would wrap to a huge index;
  // the first argument is described instead.
  const Usual& got = args[argNo > 0 ? argNo - 1 : 0];
  std::string description = "Argument error: ";
  description.append(function).append(" argument ").append(std::to_string(argNo));
  description.append(" must be ").append(expected).append(", got ");
  // A null array passed where an array is needed is worth telling apart.
  description += got.IsArray() && !got.AsArray() ? "NULL_ARRAY" : TypeName(got.Type());
  // The description keeps the function name as spelled, while the error itself gets it in upper
  // case, matching what Symbol does to it on the next line.
  Ref<Error> e = MakeError(EG_ARG, description, AsciiUpper(function), args);
  e->funcSym = Usual(Symbol(function));
  e->argNum = Usual(static_cast<int>(argNo));
  return RaiseError(e);
}

// A LONG is returned directly; other values go through a double and need the range checks below.
int64_t ToInteger(const Usual& n) noexcept {
  if (n.IsLong()) return n.AsLong();
  double d = n.AsDouble();
  // NaN must be caught first: it fails both comparisons that follow and would reach the cast.
  if (std::isnan(d)) return 0;
  // Casting a double outside the int64 range is undefined behaviour. The limits lie slightly
  // inside that range (about 9.22e18), so 9.21e18 already becomes INT64_MAX, as does positive
  // infinity.
  if (d >= 9.2e18) return INT64_MAX;
  if (d <= -9.2e18) return INT64_MIN;
  // The cast drops the fraction: 2.7 gives 2 and -2.7 gives -2.
  return static_cast<int64_t>(d);
}

// Callers must test the result before they use `*out`. A string is interned on the way, so a name
// not seen before adds a permanent entry to the symbol table. An empty string still counts as a
// name and gives the null symbol with TRUE.
bool NameArgument(const Usual& u, Symbol* out) {
  if (u.IsSymbol()) {
    *out = u.AsSymbol();
    return true;
  }
  if (u.IsString()) {
    *out = Symbol(u.AsString());
    return true;
  }
  return false;
}

namespace {

// ValType letters as shared one-character strings, so the test allocates
// nothing.
Usual FnValType(Args a) {
  // Built once, on the first call, and indexed by the letter's character code. The string must
  // list each letter that ValTypeLetter can return; a letter missing here would leave its slot at
  // NIL, and ValType would return NIL for that type. Codes must stay below 128 to fit the table.
  static const std::array<Usual, 128> letters = [] {
    std::array<Usual, 128> table;
    for (const char* p = "UNDAOCLB#P"; *p; ++p) table[static_cast<unsigned char>(*p)] = Usual(std::string_view(p, 1));
    return table;
  }();
  return letters[static_cast<unsigned char>(ValTypeLetter(a[0]))];
}

Usual FnUsualType(Args a) { return Usual(a[0].TypeNumber()); }
Usual FnIsNil(Args a) { return Usual(a[0].IsNil()); }
Usual FnIsNumeric(Args a) { return Usual(a[0].IsNumeric()); }
Usual FnIsLong(Args a) { return Usual(a[0].IsLong()); }
Usual FnIsFloat(Args a) { return Usual(a[0].IsFloat()); }
Usual FnIsString(Args a) { return Usual(a[0].IsString()); }
Usual FnIsDate(Args a) { return Usual(a[0].IsDate()); }
Usual FnIsLogic(Args a) { return Usual(a[0].IsLogic()); }
Usual FnIsArray(Args a) { return Usual(a[0].IsArray()); }
Usual FnIsObject(Args a) { return Usual(a[0].IsObject()); }
Usual FnIsSymbol(Args a) { return Usual(a[0].IsSymbol()); }
Usual FnIsCodeBlock(Args a) { return Usual(a[0].IsCodeBlock()); }
Usual FnEmpty(Args a) { return Usual(IsEmpty(a[0])); }

Usual FnString2Symbol(Args a) {
  // A symbol is passed back as it is, so converting twice gives the same result as converting
  // once.
  if (a[0].IsSymbol()) return a[0];
  if (!a[0].IsString()) return ArgError("String2Symbol", 1, "STRING", a);
  return Usual(Symbol(a[0].AsString()));
}

Usual FnSymbol2String(Args a) {
  // A string comes back untouched, not upper-cased: "abc" stays "abc", whereas the symbol made
  // from "abc" gives "ABC".
  if (a[0].IsString()) return a[0];
  if (!a[0].IsSymbol()) return ArgError("Symbol2String", 1, "SYMBOL", a);
  return Usual(a[0].AsSymbol().Name());
}

// Settings: no argument (or NIL) reads, an argument sets and returns the
// previous value.
template <bool (*Get)(), bool (*Set)(bool)>
Usual LogicSetting(const char* name, Args a) {
  // NIL is tested before the type check, so an omitted argument reads the setting instead of
  // raising an error.
  if (a[0].IsNil()) return Usual(Get());
  if (!a[0].IsLogic()) return ArgError(name, 1, "LOGIC", a);
  return Usual(Set(a[0].AsLogic()));
}

// The same name is passed twice because SetDeleted is overloaded. The template's parameter types
// pick the overload: the one without arguments becomes Get, the one taking a bool becomes Set.
Usual FnSetDeleted(Args a) { return LogicSetting<&SetDeleted, &SetDeleted>("SetDeleted", a); }
Usual FnSetExact(Args a) { return LogicSetting<&SetExact, &SetExact>("SetExact", a); }
Usual FnSetSoftSeek(Args a) { return LogicSetting<&SetSoftSeek, &SetSoftSeek>("SetSoftSeek", a); }

// Separators are character codes; a one-character string is taken as its
// character for convenience.
template <int (*Get)(), int (*Set)(int)>
Usual SeparatorSetting(const char* name, Args a) {
  if (a[0].IsNil()) return Usual(Get());
  int code;
  // A string of any other length is not numeric either, so it falls through to the argument error.
  if (a[0].IsString() && a[0].StringLength() == 1) {
    // The cast through unsigned char keeps bytes above 127 in 128..255; a signed char would give a
    // negative code. For example, "," gives 44.
    code = static_cast<unsigned char>(a[0].AsString()[0]);
  } else if (a[0].IsNumeric() && ToInteger(a[0]) >= 0 && ToInteger(a[0]) <= 255) {
    // The range test works on the truncated value, so 255.9 is accepted as 255 and -0.5 as 0.
    code = static_cast<int>(ToInteger(a[0]));
  } else {
    return ArgError(name, 1, "a character code 0..255", a);
  }
  return Usual(Set(code));
}

Usual FnSetDecimalSep(Args a) { return SeparatorSetting<&SetDecimalSep, &SetDecimalSep>("SetDecimalSep", a); }
Usual FnSetThousandSep(Args a) { return SeparatorSetting<&SetThousandSep, &SetThousandSep>("SetThousandSep", a); }

Usual FnSetDecimal(Args a) {
  if (a[0].IsNil()) return Usual(SetDecimal());
  // The range is tested on the 64-bit value, before the cast to int, so a huge number cannot wrap
  // into 0..99. The upper limit agrees with the 99 to which Usual clamps its decimals.
  if (!a[0].IsNumeric() || ToInteger(a[0]) < 0 || ToInteger(a[0]) > 99) {
    return ArgError("SetDecimal", 1, "numeric 0..99", a);
  }
  return Usual(SetDecimal(static_cast<int>(ToInteger(a[0]))));
}

Usual FnSetEpoch(Args a) {
  if (a[0].IsNil()) return Usual(SetEpoch());
  // As in FnSetDecimal, the test comes before the narrowing cast.
  if (!a[0].IsNumeric() || ToInteger(a[0]) < 1 || ToInteger(a[0]) > 9899) {
    return ArgError("SetEpoch", 1, "a year 1..9899", a);
  }
  return Usual(SetEpoch(static_cast<int>(ToInteger(a[0]))));
}

Usual FnSetDateFormat(Args a) {
  if (a[0].IsNil()) return Usual(SetDateFormat());
  // Unlike the name arguments of the message functions, a symbol is not accepted here.
  if (!a[0].IsString()) return ArgError("SetDateFormat", 1, "STRING", a);
  return Usual(SetDateFormat(a[0].AsString()));
}

// Messages. The message or class name may be a symbol or a string.
Usual FnSend(Args a) {
  Symbol name;
  if (!NameArgument(a[1], &name)) return ArgError("Send", 2, "SYMBOL or STRING", a);
  // The receiver and the message name are left out of what is passed on: Send(o, "Add", 1, 2)
  // gives the method 1 and 2. The receiver is not checked in this wrapper; Send gets it as it
  // came.
  return Send(a[0], name, a.From(2));
}

Usual FnASend(Args a) {
  // This tests only the type, so a null array gets past it and is handed to ASend.
  if (!a[0].IsArray()) return ArgError("ASend", 1, "ARRAY", a);
  Symbol name;
  if (!NameArgument(a[1], &name)) return ArgError("ASend", 2, "SYMBOL or STRING", a);
  return ASend(a[0], name, a.From(2));
}

Usual FnIVarGet(Args a) {
  Symbol name;
  // Only the name is checked here; the first argument goes to IVarGet whatever its type.
  if (!NameArgument(a[1], &name)) return ArgError("IVarGet", 2, "SYMBOL or STRING", a);
  return IVarGet(a[0], name);
}

Usual FnIVarPut(Args a) {
  Symbol name;
  if (!NameArgument(a[1], &name)) return ArgError("IVarPut", 2, "SYMBOL or STRING", a);
  return IVarPut(a[0], name, a[2]);
}

Usual FnIsMethodOf(Args a) {
  Symbol name;
  if (!NameArgument(a[1], &name)) return ArgError("IsMethodOf", 2, "SYMBOL or STRING", a);
  return Usual(IsMethodOf(a[0], name));
}

Usual FnIsAccess(Args a) {
  Symbol name;
  if (!NameArgument(a[1], &name)) return ArgError("IsAccess", 2, "SYMBOL or STRING", a);
  return Usual(IsAccess(a[0], name));
}

Usual FnIsInstanceOf(Args a) {
  Symbol name;
  if (!NameArgument(a[1], &name)) return ArgError("IsInstanceOf", 2, "SYMBOL or STRING", a);
  // Hands over the object pointer taken from the value, while FnIsInstanceOfUsual hands over the
  // value itself, type included.
  return Usual(IsInstanceOf(a[0].AsObject(), name));
}

Usual FnIsInstanceOfUsual(Args a) {
  Symbol name;
  if (!NameArgument(a[1], &name)) return ArgError("IsInstanceOfUsual", 2, "SYMBOL or STRING", a);
  return Usual(IsInstanceOfUsual(a[0], name));
}

Usual FnClassName(Args a) { return Usual(ClassName(a[0])); }

Usual FnCreateInstance(Args a) {
  Symbol name;
  // The class name comes first here, as there is no receiver, so the arguments for the new object
  // start at index 1 and not 2.
  if (!NameArgument(a[0], &name)) return ArgError("CreateInstance", 1, "SYMBOL or STRING", a);
  return CreateInstance(name, a.From(1));
}

Usual FnErrString(Args a) {
  if (!a[0].IsNumeric()) return ArgError("ErrString", 1, "numeric", a);
  // ToInteger brings the code into the int64 range first, since casting an out-of-range double
  // straight to int would be undefined.
  return Usual(ErrString(static_cast<int>(ToInteger(a[0]))));
}

Usual FnDosErrString(Args a) {
  if (!a[0].IsNumeric()) return ArgError("DosErrString", 1, "numeric", a);
  return Usual(DosErrString(static_cast<int>(ToInteger(a[0]))));
}

// The wrappers are local to this file, so an entry in one of these tables is what makes them
// callable from scripts. An entry holds the script name, the wrapper, and a usage line with a
// description; the string after the list names the group.
const FunctionRegistrar typeRegistrar{
    {
        {"ValType", &FnValType, {"ValType(uValue)", "the type letter: C N D L A O B U ..."}},
        {"UsualType", &FnUsualType, {"UsualType(uValue)", "the type number: 1 LONG, 3 FLOAT, 7 STRING, ..."}},
        {"IsNil", &FnIsNil, {"IsNil(uValue)", "TRUE for NIL"}},
        {"IsNumeric", &FnIsNumeric, {"IsNumeric(uValue)", "TRUE for a LONG or a FLOAT"}},
        {"IsLong", &FnIsLong, {"IsLong(uValue)", "TRUE for a LONG"}},
        {"IsFloat", &FnIsFloat, {"IsFloat(uValue)", "TRUE for a FLOAT"}},
        {"IsString", &FnIsString, {"IsString(uValue)", "TRUE for a STRING"}},
        {"IsDate", &FnIsDate, {"IsDate(uValue)", "TRUE for a DATE"}},
        {"IsLogic", &FnIsLogic, {"IsLogic(uValue)", "TRUE for a LOGIC"}},
        {"IsArray", &FnIsArray, {"IsArray(uValue)", "TRUE for an ARRAY (the null array too)"}},
        {"IsObject", &FnIsObject, {"IsObject(uValue)", "TRUE for an OBJECT"}},
        {"IsSymbol", &FnIsSymbol, {"IsSymbol(uValue)", "TRUE for a SYMBOL"}},
        {"IsCodeBlock", &FnIsCodeBlock, {"IsCodeBlock(uValue)", "TRUE for a CODEBLOCK"}},
        {"Empty", &FnEmpty, {"Empty(uValue)", "TRUE for NIL, 0, a blank string, an empty array, .F. and the nulls"}},
        {"String2Symbol", &FnString2Symbol, {"String2Symbol(cName)", "the symbol of a name"}},
        {"Symbol2String", &FnSymbol2String, {"Symbol2String(symName)", "the name of a symbol"}},
    },
    "Types"};

// Square brackets in the usage lines mark the optional argument; without it the wrappers only read
// the setting.
const FunctionRegistrar settingsRegistrar{
    {
        {"SetDeleted", &FnSetDeleted, {"SetDeleted([lHide])", "whether deleted records are hidden; sets it"}},
        {"SetExact", &FnSetExact, {"SetExact([lExact])", "whether = compares strings whole; sets it"}},
        {"SetSoftSeek", &FnSetSoftSeek, {"SetSoftSeek([lSoft])", "whether a failed seek stops at the next key"}},
        {"SetDecimalSep", &FnSetDecimalSep, {"SetDecimalSep([nChar])", "the decimal point character; sets it"}},
        {"SetThousandSep", &FnSetThousandSep, {"SetThousandSep([nChar])", "the thousands separator; sets it"}},
        {"SetDecimal", &FnSetDecimal, {"SetDecimal([nDecimals])", "the decimals of computed FLOATs; sets them"}},
        {"SetEpoch", &FnSetEpoch, {"SetEpoch([nYear])", "the first year of two-digit years; sets it"}},
        {"SetDateFormat", &FnSetDateFormat, {"SetDateFormat([cFormat])", "the date format (\"mm/dd/yyyy\"); sets it"}},
    },
    "Settings"};

// The usage lines follow the argument order the wrappers index: name second, except in
// CreateInstance, where it is first.
const FunctionRegistrar objectRegistrar{
    {
        {"Send", &FnSend, {"Send(oObject, symMessage [, uArg, ...])", "sends a message by its name"}},
        {"ASend", &FnASend, {"ASend(aObjects, symMessage [, uArg, ...])", "sends a message to each element"}},
        {"IVarGet", &FnIVarGet, {"IVarGet(oObject, symName)", "reads a property by its name"}},
        {"IVarPut", &FnIVarPut, {"IVarPut(oObject, symName, uValue)", "assigns a property by its name"}},
        {"IsMethodOf", &FnIsMethodOf, {"IsMethodOf(oObject, symMessage)", "TRUE when the object answers the message"}},
        {"IsAccess", &FnIsAccess, {"IsAccess(oObject, symName)", "TRUE when the object has the access"}},
        {"IsInstanceOf", &FnIsInstanceOf, {"IsInstanceOf(oObject, symClass)", "TRUE when the object is of the class"}},
        {"IsInstanceOfUsual",
         &FnIsInstanceOfUsual,
         {"IsInstanceOfUsual(uValue, symClass)", "as IsInstanceOf, FALSE for a value that is no object"}},
        {"ClassName", &FnClassName, {"ClassName(oObject)", "the class name symbol of an object"}},
        {"CreateInstance",
         &FnCreateInstance,
         {"CreateInstance(symClass [, uArg, ...])", "a new object of the class, sent Init with the arguments"}},
    },
    "Objects"};

const FunctionRegistrar errorTextRegistrar{
    {
        {"ErrString", &FnErrString, {"ErrString(nGenCode)", "the standard text of an error code"}},
        {"DosErrString", &FnDosErrString, {"DosErrString(nOsCode)", "the text of an operating-system error code"}},
    },
    "Errors"};

}  // namespace
}  // namespace qds

QDS_REGISTRATION_ANCHOR(type_functions);
