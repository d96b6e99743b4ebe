/*
 * Checks how a hyper label derives its name, symbol, caption and description from loosely typed
 * arguments, and which arguments it refuses. Labels are built through MakeHyperLabel,
 * re-initialised through Init, changed through the setters, and finally created and used by
 * symbol, as late-bound code would. Refusals are caught with RaisedBy, which hands the raised
 * error back for inspection.
 */
#include "host/framework/hyper_label.h"

#include <gtest/gtest.h>

#include "host/runtime/class.h"
#include "tests/framework/client_test_support.h"

namespace qds {
namespace {

using testing::HostTest;
using testing::RaisedBy;

class HyperLabelTest : public HostTest {};

struct NameCase {
  Usual name;
  std::string expectName;     // Name
  std::string expectSym;      // NameSym's text
  std::string expectCaption;  // Caption when none is given
};

TEST_F(HyperLabelTest, NameGivesTextSymbolAndDefaultCaption) {
  // A symbol folds to upper case, so CustNo reads back as CUSTNO even as text. A string name keeps
  // its case in Name and Caption, and only its symbol is folded. A NIL name gives empty text
  // throughout.
  const NameCase cases[] = {
      {Usual(Symbol("CustNo")), "CUSTNO", "CUSTNO", "CUSTNO"},
      {Usual("Customer"), "Customer", "CUSTOMER", "Customer"},
      {Usual(), "", "", ""},
  };
  for (const NameCase& c : cases) {
    Ref<HyperLabel> label = MakeHyperLabel(c.name);
    EXPECT_EQ(label->Name().AsString(), c.expectName);
    EXPECT_EQ(label->NameSym().Name(), c.expectSym);
    EXPECT_EQ(label->Caption().AsString(), c.expectCaption);
    EXPECT_EQ(label->Description().AsString(), "");
  }
}

TEST_F(HyperLabelTest, ExplicitValuesWinAndEmptyCaptionStaysEmpty) {
  Ref<HyperLabel> label = MakeHyperLabel(Usual("name"), Usual("The Caption"), Usual("what it is"), Usual(42));
  EXPECT_EQ(label->Caption().AsString(), "The Caption");
  EXPECT_EQ(label->Description().AsString(), "what it is");
  EXPECT_EQ(label->HelpContext().AsLong(), 42);

  // An empty string counts as a given caption, so the name must not replace it; only an omitted
  // caption falls back.
  Ref<HyperLabel> empty = MakeHyperLabel(Usual("Unknown"), Usual(""));
  EXPECT_EQ(empty->Caption().AsString(), "");
  EXPECT_EQ(empty->Name().AsString(), "Unknown");
}

TEST_F(HyperLabelTest, AnotherLabelAsNameCopiesItsParts) {
  Ref<HyperLabel> first = MakeHyperLabel(Usual("Amount"), Usual("Total amount"), Usual("sum"));
  Ref<HyperLabel> copy = MakeHyperLabel(Usual(first));
  EXPECT_EQ(copy->NameSym(), Symbol("AMOUNT"));
  EXPECT_EQ(copy->Caption().AsString(), "Total amount");
  EXPECT_EQ(copy->Description().AsString(), "sum");
  EXPECT_NE(copy.get(), first.get());
  // Unlike MakeHyperLabel, HyperLabelFrom hands back the very label it was given, so changes
  // through the result reach the original.
  EXPECT_EQ(HyperLabelFrom(Usual(first)).get(), first.get());
}

TEST_F(HyperLabelTest, BadArgumentsRaiseAndLeaveTheLabel) {
  Ref<HyperLabel> label = MakeHyperLabel(Usual("Keep"));
  struct Bad {
    Usual name, caption, description;
  };
  // The second and third cases carry a valid name before the bad argument. Finding "Keep"
  // afterwards, not "x", shows that Init stores no name until the later arguments have passed.
  const Bad cases[] = {
      {Usual(12), Usual(), Usual()},
      {Usual("x"), Usual(3), Usual()},
      {Usual("x"), Usual(), Usual(true)},
  };
  for (const Bad& b : cases) {
    Ref<Error> e = RaisedBy([&] {
      Usual args[3] = {b.name, b.caption, b.description};
      label->Init(Args(args, 3));
    });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->genCode.AsLong(), EG_ARG);
    EXPECT_EQ(label->Name().AsString(), "Keep");
  }
}

TEST_F(HyperLabelTest, AssignsTakeTextAndRefuseOtherKinds) {
  Ref<HyperLabel> label = MakeHyperLabel(Usual("n"));
  label->SetCaption(Usual("New"));
  EXPECT_EQ(label->Caption().AsString(), "New");
  // Assigning NIL empties the caption; it does not bring back the default "n" that creation would
  // use.
  label->SetCaption(Usual());
  EXPECT_EQ(label->Caption().AsString(), "");
  Ref<Error> e = RaisedBy([&] { label->SetDescription(Usual(1)); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->genCode.AsLong(), EG_ARG);
}

TEST_F(HyperLabelTest, LateBoundCreationAndMembers) {
  Usual args[2] = {Usual(Symbol("ORDERS")), Usual("Orders")};
  Usual label = CreateInstance(Symbol("HyperLabel"), Args(args, 2));
  EXPECT_EQ(IVarGet(label, Symbol("NameSym")).AsSymbol(), Symbol("ORDERS"));
  EXPECT_EQ(IVarGet(label, Symbol("Caption")).AsString(), "Orders");
  IVarPut(label, Symbol("Caption"), Usual("All orders"));
  EXPECT_EQ(IVarGet(label, Symbol("Caption")).AsString(), "All orders");
  EXPECT_EQ(IVarGet(label, Symbol("Name")).AsString(), "ORDERS");
}

}  // namespace
}  // namespace qds
