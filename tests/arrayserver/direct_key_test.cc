// A key read directly gives what evaluating its block gives, value or error,
// and an order built that way is the order the general path builds.
#include "arrayserver/direct_key.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arrayserver/array_server.h"
#include "host/macro/macro.h"
#include "host/runtime/error.h"
#include "host/runtime/function_table.h"
#include "host/runtime/operators.h"
#include "tests/arrayserver/array_server_test_support.h"

namespace qds {
namespace {

using testing::Arr;
using testing::ArrayServerTest;

// What a computation gave: its value, or the error it raised.
struct Result {
  // Tells which half counts: value when true, genCode and description when false.
  bool ok = false;
  Usual value;
  int genCode = 0;
  std::string description;
};

// Gives null unless the value holds an object whose class is Error or derives from it; the class
// check must come before the cast.
const Error* AsError(const Usual& u) {
  Object* o = u.AsObject();
  return o && o->Class().IsKindOf(Error::ClassInfo()) ? static_cast<const Error*>(o) : nullptr;
}

// Runs f under Recover, so an error it raises becomes data that can be compared instead of ending
// the test. If something other than an Error is raised, ok is false while genCode stays 0 and the
// description empty.
template <class F>
Result Outcome(F&& f) {
  Result r;
  Usual recovered;
  r.ok = Recover([&] { r.value = f(); }, &recovered);
  if (const Error* e = r.ok ? nullptr : AsError(recovered)) {
    r.genCode = static_cast<int>(e->genCode.AsLong());
    r.description = e->description.ToStdString();
  }
  return r;
}

void ExpectSame(const Result& direct, const Result& evaluated, const std::string& where) {
  // This ASSERT leaves only ExpectSame, so the caller's loop goes on to the next record. It also
  // keeps a value from being compared with an error.
  ASSERT_EQ(direct.ok, evaluated.ok) << where;
  if (!direct.ok) {
    EXPECT_EQ(direct.genCode, evaluated.genCode) << where;
    EXPECT_EQ(direct.description, evaluated.description) << where;
    return;
  }
  EXPECT_EQ(direct.value.Type(), evaluated.value.Type()) << where;
  EXPECT_TRUE(ExactEquals(direct.value, evaluated.value)) << where;
  // Length and decimals are checked apart from the value, so a number that is equal but carries
  // another format still fails.
  EXPECT_EQ(direct.value.FloatLength(), evaluated.value.FloatLength()) << where;
  EXPECT_EQ(direct.value.FloatDecimals(), evaluated.value.FloatDecimals()) << where;
}

// Key texts name their record source as "Server:", so the block's parameter must have that name:
// "Server:Qty" becomes "{|Server| Server:Qty}".
Usual KeyBlock(const std::string& key) { return Evaluate("{|Server| " + key + "}"); }

class DirectKeyTest : public ArrayServerTest {
 protected:
  // Records whose values cover what reads change: NIL, lower and upper case,
  // values longer and shorter than the field, a LONG in a field with
  // decimals, a number in a character field.
  static Usual Records() {
    return Arr({Arr({Usual("ab"), Usual(1.5), Usual(1), Usual(), Usual(true), Usual("memo")}),
                Arr({Usual("AB"), Usual(3), Usual(), Usual(), Usual(false), Usual()}),
                Arr({Usual(""), Usual(), Usual(-2), Usual(), Usual(), Usual("")}),
                Arr({Usual(), Usual(0.125), Usual(7), Usual(), Usual(true), Usual()}),
                Arr({Usual("abcdefgh"), Usual(1e9), Usual(0), Usual(), Usual(false), Usual("x")}),
                Arr({Usual("a b "), Usual(2.5), Usual(3), Usual(), Usual(true), Usual()}),
                Arr({Usual(42), Usual(-1.5), Usual(4), Usual(), Usual(false), Usual()})});
  }
};

TEST_F(DirectKeyTest, ReadsWhatTheBlockGivesInEveryFieldMode) {
  // The field name is written as Name, name and NAME on purpose: a direct read has to find it
  // whatever the case.
  const char* const keys[] = {
      "Server:Name",       "Upper(Server:Name)", "Lower(Server:name)", "Trim(Server:Name)",  "AllTrim(Server:NAME)",
      "Server:Price",      "Server:Qty",         "Server:Born",        "Server:Ok",          "Server:Memo",
      "Upper(Server:Qty)", "DToS(Server:Born)",  "RTrim(Server:Name)", "LTrim(Server:Price)"};
  for (const int mode : {0, 1}) {
    Ref<qArrayServer> s = Make(Records(), Usual(), Usual(mode));
    // Args takes a pointer to this value, so it has to outlive the evaluations below.
    const Usual server(Ref<Object>(s.get()));
    for (const char* key : keys) {
      const Usual block = KeyBlock(key);
      // Built once per key and then read for every record, so Read has to follow the server's
      // current position and keep nothing from an earlier record.
      const DirectKey direct(block, *s);
      ASSERT_TRUE(direct.Usable()) << key;
      // The bound is the number of records in Records(); a record added there is tested only if
      // this grows too.
      for (int rec = 1; rec <= 7; ++rec) {
        s->GoTo(Usual(rec));
        const std::string where = std::string(key) + " mode " + std::to_string(mode) + " record " + std::to_string(rec);
        // Both sides run on the same record. Where a function rejects the field's value, as Upper
        // does with a number, the two errors are compared instead.
        ExpectSame(Outcome([&] { return direct.Read(); }), Outcome([&] { return EvalBlock(block, Args(&server, 1)); }),
                   where);
      }
    }
  }
}

TEST_F(DirectKeyTest, OtherShapesAreLeftToTheBlock) {
  // The function returns its argument unchanged, yet a call to it must still go through the block.
  RegisterFunction("TestDirectKeyEffects", [](Args a) -> Usual { return a[0]; });
  Ref<qArrayServer> s = Make(Records());
  // A usable key is one field of Server, bare or inside a single call such as Upper or Trim. Each
  // text here breaks that shape or names something else: an operator, a second argument, nesting,
  // a list, a field without "Server:", an unknown field, or another function.
  const char* const keys[] = {"Upper(Server:Name) + 'x'",
                              "Left(Server:Name, 2)",
                              "Name",
                              "Upper(Name)",
                              "Upper(Upper(Server:Name))",
                              "Server:Name + Server:Name",
                              "TestDirectKeyEffects(Server:Name)",
                              "IIf(.T., Server:Name, 1)",
                              "Server:NoSuchField",
                              "Server:Name, Server:Qty",
                              "Len(Server:Name)",
                              "Str(Server:Price)"};
  for (const char* key : keys) EXPECT_FALSE(DirectKey(KeyBlock(key), *s).Usable()) << key;
  // Not the first parameter, not a compiled block, not a block at all.
  EXPECT_FALSE(DirectKey(Evaluate("{|a, Server| Upper(Server:Name)}"), *s).Usable());
  EXPECT_FALSE(DirectKey(MakeBlock([](Args a) { return a[0]; }), *s).Usable());
  EXPECT_FALSE(DirectKey(Usual(), *s).Usable());
}

// The entries of order `n`: {record number, key} in key order.
std::vector<std::pair<uint32_t, Usual>> EntriesOf(const Ref<qArrayServer>& s, uint32_t n) {
  // Orders are numbered from 1 in the sequence they were created, so the test below reads 1 as the
  // direct one and 2 as the evaluated one.
  std::vector<std::pair<uint32_t, Usual>> out;
  for (const KeyEntry& e : s->OrderAt(n).Keys().List().Entries()) out.emplace_back(e.recno, e.key);
  return out;
}

// Adding '' or 0 leaves each key's value as it was and changes only the shape of the text, which
// is enough to make it unusable for direct reading.
TEST_F(DirectKeyTest, AnOrderBuiltFromDirectReadsIsTheEvaluatedOne) {
  // The same keys, once as a text the build reads directly, once in a shape
  // it evaluates.
  const std::pair<const char*, const char*> keys[] = {{"Upper(Server:Name)", "Upper(Server:Name) + ''"},
                                                      {"Server:Price", "Server:Price + 0"},
                                                      {"Trim(Server:Name)", "Trim(Server:Name) + ''"}};
  Ref<Array> data = NewArray();
  for (int k = 0; k < 40; ++k) {
    // The letter steps by 7 and the case alternates: k = 0, 1, 2 give "Ax", "hx", "Ox". From k =
    // 26 the names repeat, and Price takes only five values, so the orders contain ties.
    const std::string name = std::string(1, static_cast<char>((k * 7) % 26 + (k % 2 ? 'a' : 'A'))) + "x";
    data->items.push_back(Arr({Usual(name), Usual(k % 5 * 1.25), Usual(k), Usual(), Usual(true), Usual()}));
  }
  for (const auto& [direct, evaluated] : keys) {
    for (const bool descending : {false, true}) {
      Ref<qArrayServer> s = Make(Usual(data));
      ASSERT_TRUE(s->CreateOrder(Usual(direct), Usual(), Usual(), Usual(descending), Usual(), Usual()));
      ASSERT_TRUE(s->CreateOrder(Usual(evaluated), Usual(), Usual(), Usual(descending), Usual(), Usual()));
      const auto a = EntriesOf(s, 1), b = EntriesOf(s, 2);
      // The loop indexes b by the size of a, so a difference in length must stop the test here.
      ASSERT_EQ(a.size(), b.size()) << direct;
      for (size_t i = 0; i < a.size(); ++i) {
        // Comparing record numbers as well as keys means that tied keys must also come out in the
        // same sequence.
        EXPECT_EQ(a[i].first, b[i].first) << direct << " entry " << i;
        EXPECT_TRUE(ExactEquals(a[i].second, b[i].second)) << direct << " entry " << i;
      }
    }
  }
}

TEST_F(DirectKeyTest, AKeyThatFailsFailsTheBuildAsTheBlockWould) {
  // Two servers are needed because each keeps its own error flag, error object and position from
  // the failed build.
  Ref<qArrayServer> direct = Make(Records());
  Ref<qArrayServer> evaluated = Make(Records());
  // Qty is 1 in the first record, and Upper raises an argument error for a number, so the build
  // returns false.
  EXPECT_FALSE(direct->CreateOrder(Usual("Upper(Server:Qty)"), Usual(), Usual(), Usual(), Usual(), Usual()));
  EXPECT_FALSE(evaluated->CreateOrder(Usual("Upper(Server:Qty) + ''"), Usual(), Usual(), Usual(), Usual(), Usual()));
  EXPECT_TRUE(direct->lErrorFlag);
  EXPECT_TRUE(evaluated->lErrorFlag);
  const Error* a = AsError(direct->oErrInfo);
  const Error* b = AsError(evaluated->oErrInfo);
  // Both pointers are dereferenced below, so a missing error object has to end the test here.
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->genCode.AsLong(), EG_ARG);
  EXPECT_EQ(a->genCode.AsLong(), b->genCode.AsLong());
  EXPECT_EQ(a->description.ToStdString(), b->description.ToStdString());
  // Both stand on the record whose key failed.
  EXPECT_EQ(direct->nRecNo, evaluated->nRecNo);
}

}  // namespace
}  // namespace qds
