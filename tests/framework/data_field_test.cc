/*
 * Checks how a data field is built from a name and a field specification, and what it reports
 * back. Each test makes a specification first, because a field without one is refused, then names
 * the field by string, symbol or label. The last test repeats the accesses through late binding,
 * the way a script reaches them.
 */
#include "host/framework/data_field.h"

#include <gtest/gtest.h>

#include "tests/framework/client_test_support.h"

namespace qds {
namespace {

using testing::HostTest;
using testing::RaisedBy;

class DataFieldTest : public HostTest {};

TEST_F(DataFieldTest, NameKeepsItsCaseAndSymbolIsUpperCase) {
  Ref<FieldSpec> spec = MakeFieldSpec(Usual("CustName"), Usual("C"), Usual(20));
  Ref<DataField> field = MakeDataField(Usual("CustName"), spec);
  EXPECT_EQ(field->Name().AsString(), "CustName");
  EXPECT_EQ(field->NameSym(), Symbol("CUSTNAME"));
  EXPECT_EQ(field->FieldSpec().get(), spec.get());
  ASSERT_TRUE(field->HyperLabel());
  // The field's label is its own: a caption given to it is not the spec's.
  EXPECT_NE(field->HyperLabel().get(), spec->HyperLabel().get());
  field->HyperLabel()->SetCaption(Usual("Customer"));
  EXPECT_EQ(spec->HyperLabel()->Caption().AsString(), "CustName");
}

TEST_F(DataFieldTest, SymbolAndLabelNames) {
  Ref<FieldSpec> spec = MakeFieldSpec(Usual("x"), Usual("N"), Usual(3));
  // A symbol has no mixed case to keep, so "amount" comes back as AMOUNT from NameSym and Name
  // alike.
  Ref<DataField> bySymbol = MakeDataField(Usual(Symbol("amount")), spec);
  EXPECT_EQ(bySymbol->NameSym(), Symbol("AMOUNT"));
  EXPECT_EQ(bySymbol->Name().AsString(), "AMOUNT");

  Ref<HyperLabel> label = MakeHyperLabel(Usual("Total"), Usual("Grand total"));
  // A label given as the name is taken as it is: the field holds the same object, not a copy.
  Ref<DataField> byLabel = MakeDataField(Usual(label), spec);
  EXPECT_EQ(byLabel->HyperLabel().get(), label.get());
  EXPECT_EQ(byLabel->Name().AsString(), "Total");
}

TEST_F(DataFieldTest, BadArgumentsRaise) {
  Ref<FieldSpec> spec = MakeFieldSpec(Usual("x"), Usual("N"), Usual(3));
  // The number 1.5 is neither string, symbol nor label, so it cannot name a field. A null
  // specification is refused with the same code.
  Ref<Error> badName = RaisedBy([&] { MakeDataField(Usual(1.5), spec); });
  ASSERT_TRUE(badName);
  EXPECT_EQ(badName->genCode.AsLong(), EG_ARG);
  Ref<Error> badSpec = RaisedBy([&] { MakeDataField(Usual("x"), Ref<FieldSpec>()); });
  ASSERT_TRUE(badSpec);
  EXPECT_EQ(badSpec->genCode.AsLong(), EG_ARG);
}

TEST_F(DataFieldTest, LateBoundAccesses) {
  Ref<FieldSpec> spec = MakeFieldSpec(Usual("Qty"), Usual("N"), Usual(4));
  Usual args[2] = {Usual("Qty"), Usual(spec)};
  Usual field = CreateInstance(Symbol("DataField"), Args(args, 2));
  EXPECT_EQ(IVarGet(field, Symbol("Name")).AsString(), "Qty");
  EXPECT_EQ(IVarGet(field, Symbol("NameSym")).AsSymbol(), Symbol("QTY"));
  EXPECT_EQ(IVarGet(field, Symbol("FieldSpec")).AsObject(), spec.get());
  EXPECT_TRUE(IVarGet(field, Symbol("HyperLabel")).IsObject());
}

}  // namespace
}  // namespace qds
