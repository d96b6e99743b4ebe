// Shared pieces of the macro compiler tests: running a text inside a recover
// region, a fixture that restores the global state, a small data server
// (FieldProvider) and a counting function to prove what is not evaluated.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/macro/macro.h"
#include "host/runtime/class.h"
#include "host/runtime/error.h"
#include "host/runtime/function_table.h"
#include "host/runtime/memvar.h"
#include "host/runtime/settings.h"

namespace qds::testing {

// What evaluating a text gave: a value, or the error that ended it.
struct Outcome {
  bool ok = false;
  Usual value;
  int genCode = 0;
  std::string description;
  std::string operation;
};

inline Outcome FromRecovered(bool ok, Usual value, const Usual& recovered) {
  Outcome out;
  out.ok = ok;
  out.value = std::move(value);
  if (!ok) {
    Object* o = recovered.AsObject();
    if (o && o->Class().IsKindOf(Error::ClassInfo())) {
      auto* e = static_cast<Error*>(o);
      out.genCode = e->genCode.AsLong();
      out.description = e->description.ToStdString();
      out.operation = e->operation.ToStdString();
    } else {
      out.value = recovered;  // a Break value
    }
  }
  return out;
}

inline Outcome RunText(std::string_view text) {
  Usual value, recovered;
  bool ok = Recover([&] { value = Evaluate(text); }, &recovered);
  return FromRecovered(ok, std::move(value), recovered);
}

inline Outcome RunBlock(const Usual& block, std::vector<Usual> args) {
  Usual value, recovered;
  bool ok = Recover([&] { value = EvalBlock(block, Args(args)); }, &recovered);
  return FromRecovered(ok, std::move(value), recovered);
}

// Counts its calls and returns its argument; proves laziness.
inline int g_touches = 0;
inline Usual TestTouch(Args args) {
  ++g_touches;
  return args[0];
}

class MacroTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    ClearMemvars();
    SetErrorBlock(Usual());
    SetWorkAreaResolver(nullptr);
    RegisterFunction("TestTouch", &TestTouch);
    g_touches = 0;
  }
  void TearDown() override {
    ResetSettings();
    ClearMemvars();
    SetErrorBlock(Usual());
    SetWorkAreaResolver(nullptr);
  }

  // Evaluates and expects success.
  Usual Value(std::string_view text) {
    Outcome o = RunText(text);
    EXPECT_TRUE(o.ok) << text << ": " << o.description;
    return o.value;
  }
};

// A data server as the compiler sees one: named fields by position.
class TestServer final : public Object {
 public:
  TestServer() : Object(ClassInfo()) {}

  void SetFields(std::vector<std::pair<std::string, Usual>> fields) {
    names_.clear();
    values_.clear();
    for (auto& [name, value] : fields) {
      names_.push_back(Symbol(name));
      values_.push_back(std::move(value));
    }
  }
  const Usual& Value(std::string_view name) const {
    for (size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == Symbol(name)) return values_[i];
    return Args::Nil();
  }
  int lookups = 0;

  FieldProvider* AsFieldProvider() noexcept override { return &provider_; }

  static const ClassDescriptor& ClassInfo() {
    static ClassDescriptor* cls = [] {
      auto* c = new ClassDescriptor("MacroTestServer", &ObjectClass(), nullptr);
      // Server:NAME reads a field too, as data servers answer field names.
      c->Method("NoIVarGet", [](Object& self, Args args) -> Usual {
        return static_cast<TestServer&>(self).Value(args[0].AsSymbol().Name());
      });
      c->Method("FieldCount", [](Object& self, Args) -> Usual {
        return Usual(static_cast<int>(static_cast<TestServer&>(self).names_.size()));
      });
      return c;
    }();
    return *cls;
  }

 private:
  class Provider final : public FieldProvider {
   public:
    explicit Provider(TestServer& s) : s_(s) {}
    uint32_t FieldPosOf(Symbol name) override {
      ++s_.lookups;
      for (size_t i = 0; i < s_.names_.size(); ++i)
        if (s_.names_[i] == name) return static_cast<uint32_t>(i + 1);
      return 0;
    }
    Usual FieldGetAt(uint32_t pos) override { return s_.values_[pos - 1]; }
    void FieldPutAt(uint32_t pos, const Usual& value) override { s_.values_[pos - 1] = value; }

   private:
    TestServer& s_;
  };

  std::vector<Symbol> names_;
  std::vector<Usual> values_;
  Provider provider_{*this};
};

inline Usual MakeServer(std::vector<std::pair<std::string, Usual>> fields) {
  auto s = MakeRef<TestServer>();
  s->SetFields(std::move(fields));
  return Usual(s);
}

inline TestServer& ServerOf(const Usual& u) { return static_cast<TestServer&>(*u.AsObject()); }

}  // namespace qds::testing
