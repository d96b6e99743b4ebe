// qDBServer as the child of a selective relation: moves inside the records
// of the selection, and BoF and EoF from the selection's status.
#include <gtest/gtest.h>

#include "arrayserver/qdsselection.h"
#include "dbserver/qdb_server.h"
#include "host/runtime/script_object.h"
#include "tests/dbserver/qdb_server_test_support.h"

namespace qds {
namespace {

using testing::kRecords;
using testing::MakeClient;
using testing::QdbServerTest;

class SelectionTest : public QdbServerTest {
 protected:
  // The child's key is its GRP; the parent's value is "B" (records 3 to 5).
  Ref<qDBServer> SelectiveChild() {
    Ref<qDBServer> child = Open();
    parent = Usual(MakeRef<ScriptObject>());
    Ref<qDSSelection> sel = NewSelection(Usual(child), Usual("Server:GRP"), parent, Usual("'B'"));
    sel->Update(Usual(true), Usual(true));  // as the parent does when its record changes
    child->oSelection = Usual(sel);
    return child;
  }
  void TearDown() override {
    if (Object* o = selection.AsObject()) static_cast<qDSSelection*>(o)->Destruct();
    QdbServerTest::TearDown();
  }
  Usual parent;
  Usual selection;
};

TEST_F(SelectionTest, SkipStaysInsideTheSelection) {
  Ref<qDBServer> child = SelectiveChild();
  selection = child->oSelection;
  child->RegisterClient(MakeClient(recorder, "c"));
  ASSERT_TRUE(child->GoTo(Usual(4)));
  EXPECT_FALSE(child->BoF());
  EXPECT_FALSE(child->EoF());
  EXPECT_TRUE(child->Skip(Usual(1)));
  EXPECT_EQ(child->RecNo(), 5);
  EXPECT_TRUE(child->Skip(Usual(1)));
  EXPECT_EQ(child->RecNo(), kRecords + 1) << "leaving the selection forward goes to the phantom record";
  EXPECT_TRUE(child->EoF());
  ASSERT_TRUE(child->GoTo(Usual(4)));
  EXPECT_TRUE(child->Skip(Usual(-1)));
  EXPECT_EQ(child->RecNo(), 3);
  EXPECT_TRUE(child->Skip(Usual(-1)));
  EXPECT_EQ(child->RecNo(), 3) << "leaving it backward goes back to its first record";
  EXPECT_TRUE(child->BoF());
  EXPECT_FALSE(child->EoF());
  EXPECT_TRUE(child->Skip(Usual(0)));
  EXPECT_EQ(child->RecNo(), 3);
  const std::vector<int> codes = recorder->Codes("c");
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(codes[0], NotifyIntentToMove);
  EXPECT_EQ(codes[1], NotifyRecordChange);
  EXPECT_EQ(child->RecCount(), 0) << "a work area in natural order has no key to seek the selection with";
  child->oSelection = Usual::NullObject();
}

TEST_F(SelectionTest, GoToOutsideTheSelectionReportsBothEnds) {
  Ref<qDBServer> child = SelectiveChild();
  selection = child->oSelection;
  ASSERT_TRUE(child->GoTo(Usual(7)));
  EXPECT_EQ(child->RecNo(), 7);
  EXPECT_TRUE(child->BoF()) << "status -2: outside the selection";
  EXPECT_TRUE(child->EoF());
  child->oSelection = Usual::NullObject();
}

TEST_F(SelectionTest, CloseEndsTheRelationWithTheParent) {
  Ref<qDBServer> child = SelectiveChild();
  auto* parentObject = static_cast<ScriptObject*>(parent.AsObject());
  Ref<Array> cleared = NewArray();
  parentObject->SetMethod(Symbol("__ClearChildRelation"), MakeBlock([cleared](Args a) {
                            cleared->items.push_back(a[1]);
                            return Usual();
                          }));
  Usual sel = child->oSelection;
  EXPECT_TRUE(child->Close());
  EXPECT_FALSE(child->oSelection.AsObject());
  ASSERT_EQ(cleared->Size(), 1u);
  EXPECT_EQ(cleared->items[0].AsObject(), child.get()) << "the parent is told which child leaves";
  EXPECT_FALSE(static_cast<qDSSelection*>(sel.AsObject())->oServer.AsObject()) << "the selection is destroyed";
  cleared->items.clear();
}

// On a table of more than 1,000 records the selection's records are
// counted by evaluation over them, so the host's deleted setting and filter
// apply; the key count (OrderKeyCount) takes the key positions of a small
// table and counts on a large one the same way.
TEST_F(SelectionTest, ALargeTableCountsTheSelectionByEvaluation) {
  constexpr int kLarge = 1200;  // GRP: A for 1-400, B for 401-700, C after
  const std::string large = dir.File("large.dbf");
  {
    auto row = [](const char* name, const char* type, int length) {
      return Usual(NewArray({Usual(name), Usual(type), Usual(length), Usual(0)}));
    };
    ASSERT_TRUE(VODBCreate(large, Usual(NewArray({row("N", "N", 5), row("GRP", "C", 1)})), "", true, "BIG", true));
    for (int i = 1; i <= kLarge; ++i) {
      ASSERT_TRUE(VODBAppend(true));
      ASSERT_TRUE(VODBFieldPut(1, Usual(i)));
      ASSERT_TRUE(VODBFieldPut(2, Usual(i <= 400 ? "A" : i <= 700 ? "B" : "C")));
    }
    ASSERT_TRUE(VODBOrdCreate(dir.File("biggrp.ntx"), "BYGRP", "GRP", Usual(), false));
    ASSERT_TRUE(VODBCloseArea());
  }
  Ref<qDBServer> child = Open(large);
  ASSERT_TRUE(child->SetIndex(Usual(dir.File("biggrp.ntx"))));
  parent = Usual(MakeRef<ScriptObject>());
  Ref<qDSSelection> sel = NewSelection(Usual(child), Usual("Server:GRP"), parent, Usual("'B'"));
  sel->Update(Usual(true), Usual(true));
  selection = Usual(sel);
  child->oSelection = selection;
  ASSERT_TRUE(child->GoTo(Usual(500)));
  EXPECT_EQ(child->RecCount(), 300);
  EXPECT_EQ(child->OrderKeyCount(Usual(), Usual()).AsLong(), 300);
  EXPECT_EQ(child->RecNo(), 500) << "the count goes back to the record it started from";
  DeleteRecords(*child, {450, 700});
  SetDeleted(true);
  EXPECT_EQ(child->RecCount(), 298) << "deleted records are passed over, the last one too";
  HostFilter(*child, [](int n) { return n % 2 == 0; });
  EXPECT_EQ(child->RecCount(), 148);
  child->oSelection = Usual::NullObject();
}

}  // namespace
}  // namespace qds
