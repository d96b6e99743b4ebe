// Relations between work areas: a chain of three areas following every move
// of the top one, a child in natural order, a child moved by itself, the end
// of relations, and refused relations.
#include "host/workarea/work_area_relations.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/macro/macro.h"
#include "host/runtime/error.h"
#include "host/runtime/string_functions.h"
#include "host/workarea/vodb.h"
#include "host/workarea/work_area_selection.h"
#include "tests/workarea/work_area_test_support.h"

namespace qds {
namespace {

using testing::TableTest;

class WorkAreaRelationsTest : public TableTest {
 protected:
  // A table {first C 10, second C 10} with `rows` in a new area, ordered by
  // its first field unless `ordered` is FALSE; answers the area.
  uint32_t Pairs(const std::string& name, const char* first, const char* second,
                 const std::vector<std::pair<const char*, const char*>>& rows, bool ordered = true) {
    const Usual structure = Usual(NewArray({Field(first, "C", 10), Field(second, "C", 10)}));
    EXPECT_TRUE(VODBCreate(Path(name), structure, "DBFNTX", true, "", true)) << testing::LastFailure();
    for (const auto& [a, b] : rows) {
      VODBAppend(true);
      VODBFieldPut(1, Usual(a));
      VODBFieldPut(2, Usual(b));
    }
    if (ordered) {
      EXPECT_TRUE(VODBOrdCreate(Path(name + first), first, first, Usual(), false)) << testing::LastFailure();
    }
    return VODBGetSelect();
  }
  // The second field of area `area`'s record, trimmed, "" at end of file.
  static std::string SecondOf(uint32_t area) {
    const ScopedSelect select(area);
    Usual value;
    VODBFieldGet(2, &value);
    return VODBEof() ? std::string() : AllTrim(AsString(value));
  }
  static uint32_t RecnoOf(uint32_t area) {
    const ScopedSelect select(area);
    return VODBRecno();
  }
  // Runs `body`; the generic code of the error it raised, 0 when none.
  template <class F>
  static int Raised(F&& body) {
    Usual recovered;
    if (Recover(body, &recovered)) return 0;
    const Error* e = testing::AsErrorObject(recovered);
    return e ? e->genCode.AsLong() : -1;
  }
};

TEST_F(WorkAreaRelationsTest, AChainFollowsEveryMoveOfItsTop) {
  MakePeople(5);
  const uint32_t people = VODBGetSelect();
  const uint32_t kids = Pairs("kids", "PARENT", "KID", {{"P1", "a"}, {"P3", "b"}, {"P3", "c"}});
  const uint32_t toys = Pairs("toys", "KID", "TOY", {{"a", "ball"}, {"c", "kite"}});
  VODBSetSelect(kids);
  SetAreaRelation(toys, Evaluate("{|| KID}"), "KID");
  VODBSetSelect(people);
  SetAreaRelation(kids, Evaluate("{|| NAME}"), "NAME");
  EXPECT_EQ(AreaRelationText(1), "NAME");
  EXPECT_EQ(AreaRelationChild(1), kids);
  EXPECT_EQ(AreaRelationText(2), "");
  EXPECT_EQ(AreaRelationChild(2), 0u);
  EXPECT_EQ(SecondOf(kids), "a") << "positioned at once";
  EXPECT_EQ(SecondOf(toys), "ball");
  const struct {
    const char* what;
    bool (*move)();
    const char* kid;
    const char* toy;
  } steps[] = {
      {"Skip to P2", [] { return VODBSkip(1); }, "", ""},       {"Goto P3", [] { return VODBGoto(Usual(3)); }, "b", ""},
      {"GoTop", [] { return VODBGoTop(); }, "a", "ball"},       {"GoBottom", [] { return VODBGoBottom(); }, "", ""},
      {"Skip(0) re-reads", [] { return VODBSkip(0); }, "", ""}, {"past the end", [] { return VODBSkip(1); }, "", ""},
      {"Append", [] { return VODBAppend(true); }, "", ""},
  };
  for (const auto& s : steps) {
    ASSERT_TRUE(s.move()) << s.what << ": " << testing::LastFailure();
    EXPECT_EQ(SecondOf(kids), s.kid) << s.what;
    EXPECT_EQ(SecondOf(toys), s.toy) << s.what;
  }
  // A child moved by itself stays where it went while its parent stays.
  VODBGoto(Usual(3));
  {
    const ScopedSelect select(kids);
    VODBSkip(1);
  }
  Usual name;
  VODBFieldGet(1, &name);  // reading the parent moves nothing
  EXPECT_EQ(SecondOf(kids), "c");
  EXPECT_EQ(SecondOf(toys), "kite");
  ASSERT_TRUE(ClearAreaRelations());
  EXPECT_EQ(AreaRelationChild(1), 0u);
  VODBGoTop();
  EXPECT_EQ(SecondOf(kids), "c") << "no longer related";
}

TEST_F(WorkAreaRelationsTest, AChildInNaturalOrderGoesToTheRecordNumber) {
  MakePeople(5);
  const uint32_t people = VODBGetSelect();
  const uint32_t other = Pairs("other", "A", "B", {{"1", "one"}, {"2", "two"}, {"3", "three"}}, false);
  VODBSetSelect(people);
  SetAreaRelation(other, Evaluate("{|| AGE / 10}"), "");
  EXPECT_EQ(RecnoOf(other), 1u);
  VODBGoto(Usual(2));
  EXPECT_EQ(SecondOf(other), "two");
  VODBGoto(Usual(4));
  EXPECT_EQ(RecnoOf(other), 4u) << "the phantom record";
  EXPECT_EQ(SecondOf(other), "");
}

TEST_F(WorkAreaRelationsTest, AClosedAreaEndsItsRelations) {
  MakePeople(5);
  const uint32_t people = VODBGetSelect();
  const uint32_t kids = Pairs("kids", "PARENT", "KID", {{"P1", "a"}});
  VODBSetSelect(people);
  SetAreaRelation(kids, Evaluate("{|| NAME}"), "NAME");
  {
    const ScopedSelect select(kids);
    ASSERT_TRUE(VODBCloseArea());
  }
  EXPECT_EQ(AreaRelationChild(1), 0u);
  EXPECT_TRUE(VODBSkip(1));
  // A new table in the child's area is not related.
  const uint32_t again = Pairs("kids2", "PARENT", "KID", {{"P1", "x"}, {"P2", "y"}});
  EXPECT_EQ(again, kids);
  VODBSetSelect(people);
  VODBGoto(Usual(2));
  EXPECT_EQ(SecondOf(again), "x") << "it stays on the top its order creation left it on";
}

TEST_F(WorkAreaRelationsTest, BadRelationsAreRefused) {
  MakePeople(2);
  const uint32_t people = VODBGetSelect();
  const uint32_t kids = Pairs("kids", "PARENT", "KID", {{"P1", "a"}});
  VODBSetSelect(people);
  EXPECT_EQ(Raised([&] { SetAreaRelation(people, Evaluate("{|| NAME}"), ""); }), EG_ARG) << "itself";
  EXPECT_EQ(Raised([&] { SetAreaRelation(kids, Usual("NAME"), ""); }), EG_ARG) << "no block";
  EXPECT_EQ(Raised([&] { SetAreaRelation(99, Evaluate("{|| NAME}"), ""); }), EG_NOTABLE) << "a free area";
  SetAreaRelation(kids, Evaluate("{|| NAME}"), "");
  VODBSetSelect(kids);
  EXPECT_EQ(Raised([&] { SetAreaRelation(people, Evaluate("{|| PARENT}"), ""); }), EG_ARG) << "a cycle";
  // A value of another type than the child's keys: refused, nothing kept.
  VODBSetSelect(people);
  ClearAreaRelations();
  EXPECT_EQ(Raised([&] { SetAreaRelation(kids, Evaluate("{|| RecNo() > 5}"), ""); }), EG_DATATYPE);
  EXPECT_EQ(AreaRelationChild(1), 0u);
  // A block that fails only on some records fails the move there.
  SetAreaRelation(kids, Evaluate("{|| IIf(RecNo() == 1, NAME, 0)}"), "");
  EXPECT_EQ(AreaRelationChild(1), kids);
  EXPECT_EQ(Raised([&] { VODBSkip(1); }), EG_DATATYPE);
}

TEST_F(WorkAreaRelationsTest, ScriptForms) {
  MakePeople(3);
  const uint32_t kids = Pairs("kids", "PARENT", "KID", {{"P2", "b"}});
  (void)kids;
  VODBSetSelect(1);
  Evaluate("DbSetRelation('kids', {|| NAME}, 'NAME')");
  EXPECT_EQ(Evaluate("DbRelation(1)").ToStdString(), "NAME");
  EXPECT_EQ(Evaluate("DbRSelect(1)").AsLong(), 2);
  EXPECT_EQ(Evaluate("DbRSelect(2)").AsLong(), 0);
  Evaluate("DbSkip()");
  EXPECT_EQ(SecondOf(2), "b");
  Evaluate("DbClearRelation()");
  EXPECT_EQ(Evaluate("DbRelation(1)").ToStdString(), "");
}

}  // namespace
}  // namespace qds
