/*
 * Drives an array server through its C++ interface and by late-bound messages, checking how it
 * binds a field structure to an array of records. Reads go from the current record, or from the
 * blank record when the position is past the last one, through per-type normalising. Writes go to
 * a copy of the record in aBuffer, and Commit moves them into the caller's array. Tests that edit
 * and then inspect the array therefore have to commit, close or attach other data first. Where
 * notifications matter, a watching client logs them in recorder, and edits made before Watch stay
 * out of that log.
 */
#include <gtest/gtest.h>

#include "arrayserver/array_server.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/string_functions.h"
#include "tests/arrayserver/array_server_test_support.h"

namespace qds {
namespace {

using testing::Arr;
using testing::ArrayServerTest;
using testing::RaisedBy;
using testing::StandardData;
using testing::StandardStruct;
using testing::Veto;

// A subclass that counts its field reads, to show that an override is
// reached by C++ and late-bound callers alike.
class qCountingServer : public qArrayServer {
 public:
  // Hands the subclass's own descriptor to the base, so late-bound lookup and the default
  // hyperlabel name see qCountingServer and not its parent.
  qCountingServer() : qArrayServer(ClassInfo()) {}
  Usual FieldGet(const Usual& uField) override {
    // Counts the call before forwarding, so a read of a missing field would count too.
    ++reads;
    return qArrayServer::FieldGet(uField);
  }
  int reads = 0;

  // The descriptor is built on the first call. Naming the parent's ClassInfo() in the initialiser
  // makes sure the parent descriptor exists before this one refers to it.
  static const ClassDescriptor& ClassInfo() {
    static ClassDescriptor cls("qCountingServer", &qArrayServer::ClassInfo(), &Construct<qCountingServer>);
    return cls;
  }
};

// Registered by name before a test creates one late-bound.
const bool kCountingServerRegistered = (qCountingServer::ClassInfo(), true);

class ArrayServerCoreTest : public ArrayServerTest {};

// ---- Construction ----

TEST_F(ArrayServerCoreTest, InitBuildsFieldsAndAttachesData) {
  // The array is kept in a variable so that the pointer comparison below can show that the server
  // holds this very array and not a copy.
  Usual data = StandardData(3);
  Ref<qArrayServer> s = Make(data);
  EXPECT_EQ(s->FCount(), 6);
  EXPECT_TRUE(s->Used());
  EXPECT_EQ(s->Data().AsArray(), data.AsArray());
  EXPECT_EQ(s->LastRec(), 3);
  EXPECT_EQ(s->RecNo(), 1);
  EXPECT_FALSE(s->BoF());
  EXPECT_FALSE(s->EoF());
  // There is one deleted flag per record, sized when the data is attached.
  EXPECT_EQ(s->aDeleted.size(), 3u);
  EXPECT_TRUE(s->IsAnsi());
  EXPECT_EQ(s->FieldGet(Usual("name")).AsString(), "N1");
  // With no label given, the hyperlabel is named after the class, in upper case as symbols are.
  EXPECT_EQ(IVarGet(s->oHyperLabel, Symbol("NameSym")).AsSymbol(), Symbol("QARRAYSERVER"));
}

// A value of another kind falls back to 0, even the FLOAT 1.0 that equals a LONG. A LONG is stored
// as it comes: -3 and 7 are neither clamped nor refused.
TEST_F(ArrayServerCoreTest, ScopeAndModeAreTakenOnlyFromLongs) {
  const struct {
    Usual scope, mode;
    int expectScope, expectMode;
  } cases[] = {
      {Usual(), Usual(), 0, 0},        {Usual(2), Usual(1), 2, 1},   {Usual(1.0), Usual(1.0), 0, 0},
      {Usual("1"), Usual(true), 0, 0}, {Usual(-3), Usual(7), -3, 7},
  };
  for (const auto& c : cases) {
    Ref<qArrayServer> s = Make(StandardData(1), c.scope, c.mode);
    EXPECT_EQ(s->nDeletedScope, c.expectScope);
    EXPECT_EQ(s->nFieldMode, c.expectMode);
  }
}

// Structure and data may arrive in separate steps. Assigning the structure does not open the
// server; Used() turns true only once Use attaches data.
TEST_F(ArrayServerCoreTest, WithoutStructureTheServerWaitsForOne) {
  Ref<qArrayServer> s = NewArrayServer();
  EXPECT_EQ(s->FCount(), 0);
  EXPECT_FALSE(s->Used());
  EXPECT_TRUE(s->FieldGet(Usual(1)).IsNil());
  s->DbStruct(StandardStruct());
  EXPECT_FALSE(s->Used());
  EXPECT_TRUE(s->Use(StandardData(2)));
  EXPECT_EQ(s->FieldGet(Usual(Symbol("QTY"))).AsLong(), 1);
  // The lists exist and are empty, not null, so code may append to them without creating them
  // first.
  EXPECT_EQ(s->aOrders->Size(), 0u);
  EXPECT_EQ(s->aRelations->Size(), 0u);
  EXPECT_EQ(s->aProperties->Size(), 0u);
}

TEST_F(ArrayServerCoreTest, LateBoundConstructionAndSubclassName) {
  // The order of the arguments matters: structure first, then data, as Init takes them.
  Usual args[2] = {StandardStruct(), StandardData(2)};
  Usual server = CreateInstance(Symbol("QARRAYSERVER"), Args(args, 2));
  ASSERT_TRUE(IsInstanceOfUsual(server, Symbol("DATASERVER")));
  EXPECT_EQ(SendWith(server, Symbol("FieldGet"), 1).AsString(), "N1");
  EXPECT_TRUE(IVarGet(server, Symbol("Used")).AsLogic());

  Usual sub = CreateInstance(Symbol("qCountingServer"), Args(args, 2));
  // The label follows the class of the created object, so a subclass does not report itself as
  // QARRAYSERVER.
  EXPECT_EQ(IVarGet(IVarGet(sub, Symbol("HyperLabel")), Symbol("NameSym")).AsSymbol(), Symbol("QCOUNTINGSERVER"));
}

// Three reads by three routes must give a count of 3: a call through a base reference, a FieldGet
// message and an access by field name. The exact count also shows that Init does not itself read
// through FieldGet.
TEST_F(ArrayServerCoreTest, OverridesAreReachedByCppAndLateBoundCallers) {
  auto s = MakeRef<qCountingServer>();
  Usual args[2] = {StandardStruct(), StandardData(2)};
  // MakeRef only constructs the object; structure and data are set up by this explicit Init.
  s->Init(Args(args, 2));
  // The static type is the base class, so the next call reaches the override only if FieldGet is
  // dispatched virtually.
  qArrayServer& base = *s;
  base.FieldGet(Usual(1));
  SendWith(Usual(s), Symbol("FieldGet"), 1);
  IVarGet(Usual(s), Symbol("NAME"));
  EXPECT_EQ(s->reads, 3);
  s->Destruct();
}

// ---- Structure ----

TEST_F(ArrayServerCoreTest, DbStructReportsRowsWithoutCaptions) {
  // The rows differ on purpose: the first has a caption as fifth element, the second has none and
  // gives its type in lower case.
  Usual st = Arr({Arr({"CustName", "C", 20, 0, "Customer name"}), Arr({"Amount", "n", 8, 2})});
  Ref<qArrayServer> s = NewArrayServer(st);
  Usual rows = s->DbStruct();
  ASSERT_EQ(rows.AsArray()->Size(), 2u);
  const Array& first = *rows.AsArray()->items[0].AsArray();
  // Five elements went in and four come out: the caption is kept by the field but is not part of
  // the reported row.
  ASSERT_EQ(first.Size(), 4u);
  EXPECT_EQ(first.items[0].AsString(), "CustName");
  EXPECT_EQ(first.items[1].AsString(), "C");
  EXPECT_EQ(first.items[2].AsLong(), 20);
  EXPECT_EQ(first.items[3].AsLong(), 0);
  const Array& second = *rows.AsArray()->items[1].AsArray();
  // The type letter is stored in upper case, so "n" comes back as "N".
  EXPECT_EQ(second.items[1].AsString(), "N");
  EXPECT_EQ(second.items[3].AsLong(), 2);
  EXPECT_NE(rows.AsArray(), s->DbStruct().AsArray());  // a new array each time
}

TEST_F(ArrayServerCoreTest, CaptionsComeFromTheFifthElementOrTheNameAsPassed) {
  // Covers each source of a caption: a fifth element, none at all, an empty one, and a name passed
  // as a symbol. An empty caption counts as missing, so field 3 shows "Code"; the symbol made from
  // "zip" gives "ZIP" because symbols hold upper-case names.
  Usual st = Arr({Arr({"CustName", "C", 20, 0, "Customer name"}), Arr({"Amount", "N", 8, 2}),
                  Arr({"Code", "C", 3, 0, ""}), Arr({Usual(Symbol("zip")), "C", 5, 0})});
  Ref<qArrayServer> s = NewArrayServer(st);
  const struct {
    int field;
    const char* caption;
  } cases[] = {{1, "Customer name"}, {2, "Amount"}, {3, "Code"}, {4, "ZIP"}};
  for (const auto& c : cases) {
    EXPECT_EQ(s->FieldInfo(Usual(5), Usual(c.field), Usual()).AsString(), c.caption);
    // The caption must agree in both places that offer it: FieldInfo code 5 and the hyperlabel of
    // the field's spec.
    Usual spec = s->FieldSpec(Usual(c.field));
    EXPECT_EQ(IVarGet(IVarGet(spec, Symbol("HyperLabel")), Symbol("Caption")).AsString(), c.caption);
  }
  EXPECT_EQ(s->FieldInfo(Usual(1), Usual(1), Usual()).AsString(), "CustName");
}

TEST_F(ArrayServerCoreTest, BlankRecordAndDefaultValuesByType) {
  Usual st = Arr({Arr({"C", "C", 3, 0}), Arr({"N", "N", 5, 2}), Arr({"D", "D", 8, 0}), Arr({"L", "L", 1, 0}),
                  Arr({"M", "M", 10, 0}), Arr({"X", "X", 4, 0})});
  Ref<qArrayServer> s = NewArrayServer(st);
  // One default per type letter. N gives the LONG 0 even though the field has two decimals, and
  // the unknown letter X gives NIL.
  const Usual expected[] = {Usual(""), Usual(0), Usual::NullDate(), Usual(false), Usual(""), Usual()};
  ASSERT_EQ(s->aBlankRecord->Size(), 6u);
  for (int i = 1; i <= 6; ++i) {
    Usual blank = s->aBlankRecord->items[static_cast<size_t>(i - 1)];
    // The type is compared on its own because ExactEquals treats a LONG and a FLOAT of the same
    // value as equal, so a FLOAT zero would pass the next check.
    EXPECT_EQ(blank.Type(), expected[i - 1].Type()) << i;
    EXPECT_TRUE(ExactEquals(blank, expected[i - 1])) << i;
    EXPECT_TRUE(ExactEquals(s->DefaultValue(Usual(i)), expected[i - 1])) << i;
  }
  EXPECT_TRUE(s->DefaultValue(Usual(2)).IsLong());
  // Position 7 is one past the last field; like an unknown name it answers NIL and raises nothing.
  EXPECT_TRUE(s->DefaultValue(Usual(7)).IsNil());
  EXPECT_TRUE(s->DefaultValue(Usual("nofield")).IsNil());
}

TEST_F(ArrayServerCoreTest, BadStructureRaisesAndKeepsTheOldOne) {
  Ref<qArrayServer> s = Make(StandardData(1));
  // Three ways to be wrong: no array at all, a row that is not an array, and a type that is not a
  // string. The second case starts with a good row, so a structure installed row by row would be
  // caught half replaced.
  const Usual bad[] = {Usual("C"), Arr({Arr({"A", "C", 1, 0}), Usual("row")}), Arr({Arr({"A", Usual(5), 1, 0})})};
  for (const Usual& st : bad) {
    Ref<Error> e = RaisedBy([&] { s->DbStruct(st); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->genCode.AsLong(), EG_ARG);
    EXPECT_EQ(s->FCount(), 6);
    // Looking up the last field by name shows that the name lookup survived as well as the field
    // count.
    EXPECT_EQ(s->FieldPos(Usual("memo")), 6);
  }
}

TEST_F(ArrayServerCoreTest, StructureAssignmentLeavesDataAndPosition) {
  Usual data = StandardData(3);
  Ref<qArrayServer> s = Make(data);
  s->dd_GoTo(Usual(2));
  // Leaves an uncommitted edit in the buffer, which the new structure must drop.
  s->FieldPut(Usual(1), Usual("edit"));
  s->DbStruct(Arr({Arr({"Label", "C", 2, 0})}));
  EXPECT_EQ(s->RecNo(), 2);
  EXPECT_EQ(s->Data().AsArray(), data.AsArray());
  EXPECT_FALSE(s->lBufferChanged);  // the buffer is discarded
  EXPECT_EQ(s->FCount(), 1);
  // The stored "N2" fits the new width of 2. Had the edit survived, the read would give "ed".
  EXPECT_EQ(s->FieldGet(Usual(1)).AsString(), "N2");
  // An empty structure is valid and leaves a server with no fields, unlike a value that is no
  // array, which raises.
  EXPECT_EQ(s->DbStruct(Arr({})).AsArray()->Size(), 0u);
  EXPECT_EQ(s->FCount(), 0);
  EXPECT_EQ(s->aBlankRecord->Size(), 0u);
}

// ---- Use ----

TEST_F(ArrayServerCoreTest, UseSharesANonEmptyArray) {
  Usual data = StandardData(2);
  Ref<qArrayServer> s = Make(data);
  // The edit sits in the buffer until Commit; only then does the caller's array show 99.
  s->FieldPut(Usual(3), Usual(99));
  s->Commit();
  EXPECT_EQ(data.AsArray()->items[0].AsArray()->items[2].AsLong(), 99);
  // Sharing works the other way too: the caller's change is seen when the server reads record 2.
  // "caller" has six characters and the field is 5 wide, so the read gives "calle".
  data.AsArray()->items[1].AsArray()->items[0] = Usual("caller");
  s->dd_GoTo(Usual(2));
  EXPECT_EQ(s->FieldGet(Usual(1)).AsString(), "calle");
}

TEST_F(ArrayServerCoreTest, UseOfAnEmptyArrayOrNilGivesTheServerItsOwn) {
  // Each of these counts as no data. For the empty array the pointer check below matters most: the
  // server must not adopt it, so records the caller adds to it later do not appear in the server.
  for (const Usual& empty : {Usual(NewArray()), Usual(), Usual::NullArray(), Usual("")}) {
    Ref<qArrayServer> s = Make(empty);
    ASSERT_TRUE(s->Used());
    EXPECT_NE(s->Data().AsArray(), nullptr);
    EXPECT_NE(s->Data().AsArray(), empty.AsArray());
    EXPECT_EQ(s->LastRec(), 0);
    EXPECT_TRUE(s->BoF());
    EXPECT_TRUE(s->EoF());
    // With no records the position is LastRec() + 1, that is 0 + 1, and both BoF and EoF hold.
    EXPECT_EQ(s->RecNo(), 1);
  }
}

TEST_F(ArrayServerCoreTest, UseRefusedByAClientChangesNothing) {
  Usual data = StandardData(3);
  Ref<qArrayServer> s = Make(data);
  s->dd_GoTo(Usual(3));
  // A pending edit is part of what a refusal must preserve. Use therefore has to ask its clients
  // before it commits, detaches or moves.
  s->FieldPut(Usual(1), Usual("x"));
  Watch(s, "c", Veto);
  EXPECT_FALSE(s->Use(StandardData(1)));
  EXPECT_EQ(s->Data().AsArray(), data.AsArray());
  EXPECT_EQ(s->RecNo(), 3);
  EXPECT_TRUE(s->lBufferChanged);
}

TEST_F(ArrayServerCoreTest, UseCommitsAndTellsClientsOneFileChange) {
  Usual first = StandardData(2);
  Ref<qArrayServer> s = Make(first);
  // Made before the client is registered, so the log below holds only what Use itself sends.
  s->FieldPut(Usual(1), Usual("kept"));
  Watch(s, "c");
  Usual second = StandardData(4);
  EXPECT_TRUE(s->Use(second));
  // The pending edit is written to the old array before the new one takes its place.
  EXPECT_EQ(first.AsArray()->items[0].AsArray()->items[0].AsString(), "kept");
  // Clients hear one question and one result. Notifications from steps in between are held back,
  // and the suspension count must be back at 0 afterwards.
  EXPECT_EQ(recorder->Codes("c"), (std::vector<int>{NotifyIntentToMove, NotifyFileChange}));
  EXPECT_EQ(s->LastRec(), 4);
  EXPECT_EQ(s->RecNo(), 1);
  // The flags are rebuilt for the new data: four records, none marked deleted.
  EXPECT_EQ(s->aDeleted, std::vector<uint8_t>(4, 0));
  EXPECT_EQ(s->SuspendNotificationCount(), 0);
}

TEST_F(ArrayServerCoreTest, UseOfAValueThatIsNoArrayRaises) {
  Ref<qArrayServer> s = Make(StandardData(1));
  // A string with content raises, whereas the empty string in the test above is taken as no data.
  Ref<Error> e = RaisedBy([&] { s->Use(Usual("data")); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->genCode.AsLong(), EG_ARG);
  EXPECT_EQ(s->LastRec(), 1);
}

// ---- Field positions ----

TEST_F(ArrayServerCoreTest, FieldPositions) {
  Ref<qArrayServer> s = Make(StandardData(1));
  // Positions run from 1 to 6, and 0 means not found. A fraction is cut, so 2.7 gives 2. Names
  // ignore case but not blanks, so "Price " fails. A DATE is not taken as a number, although 3
  // would be a valid position.
  const struct {
    Usual field;
    int expected;
  } cases[] = {
      {Usual(1), 1},         {Usual(6), 6},       {Usual(0), 0},       {Usual(7), 0},        {Usual(-1), 0},
      {Usual(2.7), 2},       {Usual("price"), 2}, {Usual("PRICE"), 2}, {Usual("Price "), 0}, {Usual(Symbol("QTY")), 3},
      {Usual("nothing"), 0}, {Usual(), 0},        {Usual::Date(3), 0}, {Arr({1}), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(s->FieldPos(c.field), c.expected) << AsString(c.field);
}

TEST_F(ArrayServerCoreTest, DuplicateNamesFindTheFirstFieldInNarrowAndWideStructures) {
  // The narrow and the wide structure must give the same answers, however the lookup works for
  // each size.
  for (int width : {3, 20}) {
    Ref<Array> st = NewArray();
    for (int i = 1; i <= width; ++i) st->items.push_back(Arr({Usual("F" + std::to_string(i)), "C", 2, 0}));
    // Repeats the name F2 at position width + 1, which is 4 or 21; a lookup in which the last
    // entry wins would return that and not 2.
    st->items.push_back(Arr({"F2", "N", 3, 0}));
    Ref<qArrayServer> s = NewArrayServer(Usual(st));
    EXPECT_EQ(s->FieldPos(Usual("f2")), 2);
    EXPECT_EQ(s->FieldPos(Usual(Symbol("F" + std::to_string(width)))), width);
    EXPECT_EQ(s->FieldPos(Usual("F0")), 0);
    EXPECT_EQ(s->FieldPosOf(Symbol("F3")), 3u);
  }
}

// ---- Reading and writing fields ----

TEST_F(ArrayServerCoreTest, FieldGetNormalisesByTypeAndMode) {
  // Mode 1 pads character values and mode 0 does not, but both cut them to the field width. NIL
  // becomes the empty value of the field's type. The LONG 5 turns into a FLOAT in field 2, which
  // has decimals, and stays a LONG in field 3, which has none. A number found in a character field
  // is passed through, and memo text is not cut.
  const struct {
    int mode;
    int field;
    Usual stored;
    Usual expected;
    int length = 0, decimals = 0;  // for FLOAT results
  } cases[] = {
      {0, 2, Usual(), Usual::Float(0, 10, 2), 10, 2},
      {0, 1, Usual(), Usual(""), 0, 0},
      {1, 1, Usual(), Usual("     "), 0, 0},
      {0, 4, Usual(), Usual::NullDate(), 0, 0},
      {0, 5, Usual(), Usual(false), 0, 0},
      {0, 6, Usual(), Usual(""), 0, 0},
      {0, 3, Usual(), Usual::Float(0, 4, 0), 4, 0},
      {0, 1, Usual("abc"), Usual("abc"), 0, 0},
      {1, 1, Usual("abc"), Usual("abc  "), 0, 0},
      {0, 1, Usual("abcdefg"), Usual("abcde"), 0, 0},
      {1, 1, Usual("abcdefg"), Usual("abcde"), 0, 0},
      {0, 2, Usual(5), Usual::Float(5, 10, 2), 10, 2},
      {0, 3, Usual(5), Usual(5), 0, 0},
      {0, 1, Usual(12), Usual(12), 0, 0},
      {0, 6, Usual("memo text longer than ten"), Usual("memo text longer than ten"), 0, 0},
  };
  for (const auto& c : cases) {
    // The other fields stay NIL, so only the stored value of the field under test can affect the
    // result.
    Usual record = Arr({Usual(), Usual(), Usual(), Usual(), Usual(), Usual()});
    record.AsArray()->items[static_cast<size_t>(c.field - 1)] = c.stored;
    Ref<qArrayServer> s = Make(Arr({record}), Usual(), Usual(c.mode));
    Usual got = s->FieldGet(Usual(c.field));
    EXPECT_EQ(got.Type(), c.expected.Type()) << c.mode << "/" << c.field;
    EXPECT_TRUE(ExactEquals(got, c.expected)) << c.mode << "/" << c.field << ": " << AsString(got);
    // Length and decimals are checked separately because ExactEquals compares the numeric value
    // and not the display format.
    if (c.expected.IsFloat()) {
      EXPECT_EQ(got.FloatLength(), c.length);
      EXPECT_EQ(got.FloatDecimals(), c.decimals);
    }
  }
}

TEST_F(ArrayServerCoreTest, FieldGetOfMissingFieldsAndOfThePhantomRecord) {
  Ref<qArrayServer> s = Make(StandardData(2));
  // A field that does not exist answers NIL. On the phantom record below, an existing field
  // answers the empty value of its type instead.
  EXPECT_TRUE(s->FieldGet(Usual(0)).IsNil());
  EXPECT_TRUE(s->FieldGet(Usual("none")).IsNil());
  // There are two records, so position 3 is the phantom record after the last.
  s->dd_GoTo(Usual(3));
  ASSERT_TRUE(s->EoF());
  EXPECT_EQ(s->FieldGet(Usual(1)).AsString(), "");
  // The blank record holds a LONG 0 for this field; normalising on read is what gives it two
  // decimals.
  EXPECT_EQ(s->FieldGet(Usual(2)).FloatDecimals(), 2);
  EXPECT_EQ(s->FieldGet(Usual(3)).AsDouble(), 0.0);
}

TEST_F(ArrayServerCoreTest, RecordsShorterThanTheStructureReadAsEmpty) {
  // The first record has one of six elements and the second is not an array at all. Both must read
  // as empty values without an index past the end of a record.
  Ref<qArrayServer> s = Make(Arr({Arr({"ab"}), Usual("not a record")}));
  EXPECT_EQ(s->FieldGet(Usual(1)).AsString(), "ab");
  EXPECT_EQ(s->FieldGet(Usual(3)).AsDouble(), 0.0);
  s->dd_GoTo(Usual(2));
  EXPECT_EQ(s->FieldGet(Usual(1)).AsString(), "");
}

TEST_F(ArrayServerCoreTest, FieldPutNormalisesByMode) {
  // Mode 1 pads text and turns a LONG into a FLOAT for a field with decimals before storing. Mode
  // 0 stores the value as given, except that text too long for the field is still cut.
  const struct {
    int mode;
    int field;
    Usual value;
    Usual stored;
  } cases[] = {
      {1, 1, Usual("abc"), Usual("abc  ")},
      {1, 1, Usual("abcdefg"), Usual("abcde")},
      {0, 1, Usual("abc"), Usual("abc")},
      {0, 1, Usual("abcdefg"), Usual("abcde")},
      {1, 2, Usual(3), Usual::Float(3, 10, 2)},
      {0, 2, Usual(3), Usual(3)},
      {1, 3, Usual(7), Usual(7)},
      {1, 5, Usual(true), Usual(true)},
  };
  for (const auto& c : cases) {
    Ref<qArrayServer> s = Make(StandardData(1), Usual(), Usual(c.mode));
    s->FieldPut(Usual(c.field), c.value);
    // Looks into the buffer directly, since FieldGet would normalise once more and hide what was
    // really stored.
    Usual stored = s->aBuffer->items[static_cast<size_t>(c.field - 1)];
    EXPECT_EQ(stored.Type(), c.stored.Type()) << c.mode << "/" << c.field;
    EXPECT_TRUE(ExactEquals(stored, c.stored)) << c.mode << "/" << c.field << ": " << AsString(stored);
    if (c.stored.IsFloat()) {
      EXPECT_EQ(stored.FloatLength(), 10);
    }
  }
}

TEST_F(ArrayServerCoreTest, ALongInAFieldWithDecimalsReadsBackAsAFloat) {
  Ref<qArrayServer> s = Make(StandardData(1));
  // In mode 0 the buffer keeps the LONG 4; the conversion to a FLOAT of length 10 with 2 decimals
  // happens on the read.
  s->FieldPut(Usual("price"), Usual(4));
  Usual got = s->FieldGet(Usual("price"));
  EXPECT_TRUE(got.IsFloat());
  EXPECT_EQ(got.AsDouble(), 4.0);
  EXPECT_EQ(got.FloatLength(), 10);
  EXPECT_EQ(got.FloatDecimals(), 2);
}

// The return value is the argument and not a sign of success. A caller who needs to know whether
// the write took place has to look at the field or the status.
TEST_F(ArrayServerCoreTest, FieldPutAnswersItsArgumentWhateverHappens) {
  Ref<qArrayServer> s = Make(StandardData(1), Usual(), Usual(1));
  const Usual value("abcdefgh");
  EXPECT_EQ(s->FieldPut(Usual(1), value).AsString(), "abcdefgh");  // stored cut
  EXPECT_EQ(s->FieldPut(Usual("nofield"), value).AsString(), "abcdefgh");
  EXPECT_EQ(s->FieldPut(Usual(3), value).AsString(), "abcdefgh");  // refused
  s->lReadOnly = true;
  EXPECT_EQ(s->FieldPut(Usual(1), Usual("zz")).AsString(), "zz");
  // Still the cut text of the first write: the read-only server did not take "zz".
  EXPECT_EQ(s->FieldGet(Usual(1)).AsString(), "abcde");
}

TEST_F(ArrayServerCoreTest, RefusedValueIsNeitherStoredNorNotified) {
  Ref<qArrayServer> s = Make(StandardData(1));
  Watch(s, "c");
  const struct {
    int field;
    // Each value fails for its field: a number for text, 12345 with five digits for a width of 4,
    // text for a date, a number for a logic, and text for a number.
    Usual value;
  } refused[] = {{1, Usual(12)}, {3, Usual(12345)}, {4, Usual("2024")}, {5, Usual(1)}, {2, Usual("1.5")}};
  for (const auto& r : refused) {
    s->FieldPut(Usual(r.field), r.value);
    EXPECT_FALSE(s->lBufferChanged) << r.field;
  }
  EXPECT_TRUE(recorder->calls.empty());
  // A refusal raises nothing; it leaves its trace in the status label.
  ASSERT_TRUE(s->uStatusLabel.IsObject());
}

TEST_F(ArrayServerCoreTest, FieldPutTellsClientsTheFieldSymbol) {
  Ref<qArrayServer> s = Make(StandardData(1));
  Watch(s, "c");
  s->FieldPut(Usual("qty"), Usual(5));
  ASSERT_EQ(recorder->calls.size(), 1u);
  EXPECT_EQ(recorder->calls[0].code, NotifyFieldChange);
  // The client gets the field's symbol in upper case, whatever spelling the caller used.
  EXPECT_EQ(recorder->calls[0].arg.AsSymbol(), Symbol("QTY"));
  s->SuspendNotification();
  // While notification is suspended the write adds nothing to the log, so the size stays at 1.
  // ResetNotification then undoes the one suspension.
  s->FieldPut(Usual("qty"), Usual(6));
  EXPECT_EQ(recorder->calls.size(), 1u);
  s->ResetNotification();
}

TEST_F(ArrayServerCoreTest, BufferIsADeepCopyAndCommitWritesIntoTheStoredRecord) {
  Usual data = StandardData(2);
  // Keeps the address of the stored record, to show after the commit that it was filled in place
  // and not replaced.
  Array* record = data.AsArray()->items[0].AsArray();
  Ref<Array> memo = NewArray({Usual(1), Usual(2)});
  record->items[5] = Usual(memo);
  Ref<qArrayServer> s = Make(data);
  s->FieldPut(Usual(1), Usual("new"));
  EXPECT_EQ(record->items[0].AsString(), "N1");  // not written before the commit
  EXPECT_EQ(s->FieldGet(Usual(1)).AsString(), "new");
  Array* buffered = s->aBuffer->items[5].AsArray();
  ASSERT_NE(buffered, nullptr);
  // The nested array is copied too. With a shared one, a change inside the buffered value would
  // reach the stored record before the commit.
  EXPECT_NE(buffered, memo.get());
  EXPECT_EQ(buffered->items[1].AsLong(), 2);
  EXPECT_TRUE(s->Commit());
  EXPECT_EQ(data.AsArray()->items[0].AsArray(), record);  // the same record array, updated in place
  EXPECT_EQ(record->items[0].AsString(), "new");
  EXPECT_FALSE(s->lBufferChanged);
  // The buffer is released, so later reads come from the stored record again.
  EXPECT_FALSE(s->aBuffer);
}

TEST_F(ArrayServerCoreTest, EditsOfThePhantomRecordAreNotStored) {
  Usual data = StandardData(2);
  Ref<qArrayServer> s = Make(data);
  s->dd_GoTo(Usual(3));
  s->FieldPut(Usual(1), Usual("ghost"));
  // The edit can be read back until the commit, which then drops it: no record is appended and the
  // field reads as blank.
  EXPECT_EQ(s->FieldGet(Usual(1)).AsString(), "ghost");
  EXPECT_EQ(s->aBlankRecord->items[0].AsString(), "");  // the buffer is a copy
  s->Commit();
  EXPECT_EQ(data.AsArray()->Size(), 2u);
  EXPECT_EQ(s->LastRec(), 2);
  EXPECT_EQ(s->FieldGet(Usual(1)).AsString(), "");
}

TEST_F(ArrayServerCoreTest, FieldGetFormattedTransformsTheRawValue) {
  // Values chosen to show the field widths at work: "ab" is padded to 5, 3.14159 becomes 3.14
  // right-aligned in 10, and 12 is right-aligned in 4. Memo text gets no padding.
  Ref<qArrayServer> s = Make(Arr({Arr({"ab", 3.14159, 12, Usual(), true, "memo"})}));
  EXPECT_EQ(s->FieldGetFormatted(Usual(1)).AsString(), "ab   ");
  EXPECT_EQ(s->FieldGetFormatted(Usual(2)).AsString(), "      3.14");
  EXPECT_EQ(s->FieldGetFormatted(Usual(3)).AsString(), "  12");
  EXPECT_EQ(s->FieldGetFormatted(Usual(5)).AsString(), "T");
  EXPECT_EQ(s->FieldGetFormatted(Usual(6)).AsString(), "memo");
  EXPECT_TRUE(s->FieldGetFormatted(Usual(9)).IsNil());
}

TEST_F(ArrayServerCoreTest, FieldInfoCodes) {
  Ref<qArrayServer> s = NewArrayServer(Arr({Arr({"Amount", "N", 8, 2, "The amount"})}));
  // Codes 1 to 5 give name, type, length, decimals and caption; codes outside that range answer
  // NIL.
  const struct {
    int code;
    Usual expected;
  } cases[] = {{1, Usual("Amount")},     {2, Usual("N")}, {3, Usual(8)}, {4, Usual(2)},
               {5, Usual("The amount")}, {0, Usual()},    {6, Usual()},  {-1, Usual()}};
  for (const auto& c : cases) {
    // The third argument is given here to show that it does not alter the answer, not even for the
    // caption.
    Usual got = s->FieldInfo(Usual(c.code), Usual(1), Usual(99));
    EXPECT_EQ(got.Type(), c.expected.Type()) << c.code;
    EXPECT_TRUE(ExactEquals(got, c.expected)) << c.code;
  }
  EXPECT_TRUE(s->FieldInfo(Usual(1), Usual(2), Usual()).IsNil());
  // The code has to be a number: the string "1" is not converted.
  EXPECT_TRUE(s->FieldInfo(Usual("1"), Usual(1), Usual()).IsNil());
}

TEST_F(ArrayServerCoreTest, FieldDescriptionsAndMissingFields) {
  Ref<qArrayServer> s = Make(StandardData(1));
  EXPECT_EQ(s->FieldSym(Usual(2)).AsSymbol(), Symbol("PRICE"));
  // Comparing addresses shows that the server hands out the field's own spec object, so a change
  // made through it affects the field.
  EXPECT_EQ(s->FieldSpec(Usual("qty")).AsObject(), s->DataFieldAt(3)->FieldSpec().get());
  EXPECT_EQ(s->FieldHyperLabel(Usual(1)).AsObject(), s->DataFieldAt(1)->HyperLabel().get());
  // Missing fields answer a null of the expected kind and not NIL: a null symbol here, a null
  // object for the spec and the hyperlabel. Callers can rely on the kind but must test for null.
  Usual nullSym = s->FieldSym(Usual(9));
  EXPECT_TRUE(nullSym.IsSymbol());
  EXPECT_TRUE(nullSym.AsSymbol().IsNull());
  Usual nullSpec = s->FieldSpec(Usual("x"));
  EXPECT_TRUE(nullSpec.IsObject());
  EXPECT_EQ(nullSpec.AsObject(), nullptr);
  EXPECT_EQ(s->FieldHyperLabel(Usual(0)).AsObject(), nullptr);
}

// ---- Records ----

TEST_F(ArrayServerCoreTest, IsRecordEmpty) {
  // Three records: all defaults, one with text in the first field, and one of NILs.
  Ref<qArrayServer> s = Make(Arr({Arr({"", 0, 0, Usual::NullDate(), false, ""}), Arr({"a", 0, 0, Usual(), false, ""}),
                                  Arr({Usual(), Usual(), Usual(), Usual(), Usual(), Usual()})}));
  EXPECT_TRUE(s->IsRecordEmpty());
  s->dd_GoTo(Usual(2));
  EXPECT_FALSE(s->IsRecordEmpty());
  s->dd_GoTo(Usual(3));
  EXPECT_FALSE(s->IsRecordEmpty());  // NIL is not exactly the default
  // Position 4 is the phantom record, which is empty until an edit puts something in its buffer.
  s->dd_GoTo(Usual(4));
  EXPECT_TRUE(s->IsRecordEmpty());
  s->FieldPut(Usual(1), Usual("x"));
  EXPECT_FALSE(s->IsRecordEmpty());
}

TEST_F(ArrayServerCoreTest, RecordGetCopiesTheTopLevel) {
  // The nested array is held here so that the test can show the copy shares it. This differs from
  // the edit buffer, which copies nested arrays as well.
  Ref<Array> memo = NewArray({Usual(1)});
  Usual data = Arr({Arr({"a", 1, 2, Usual(), true, Usual(memo)})});
  Ref<qArrayServer> s = Make(data);
  Usual copy = s->RecordGet();
  ASSERT_EQ(copy.AsArray()->Size(), 6u);
  EXPECT_NE(copy.AsArray(), data.AsArray()->items[0].AsArray());
  EXPECT_EQ(copy.AsArray()->items[5].AsArray(), memo.get());
  s->FieldPut(Usual(1), Usual("b"));
  // A pending edit is included: RecordGet reads the buffer when there is one.
  EXPECT_EQ(s->RecordGet().AsArray()->items[0].AsString(), "b");
  s->dd_GoTo(Usual(2));
  s->Commit();
  EXPECT_EQ(s->RecordGet().AsArray()->items[0].AsString(), "");
}

TEST_F(ArrayServerCoreTest, RecordPutCopiesWhatFitsWithoutNormalising) {
  Ref<qArrayServer> s = Make(StandardData(1), Usual(), Usual(1));
  Watch(s, "c");
  // In mode 1 FieldPut would cut this text to 5 characters. RecordPut skips that step, so all 16
  // characters and the LONG 7 land in the buffer as given.
  EXPECT_TRUE(s->RecordPut(Arr({"longer than five", 7}), Usual()));
  EXPECT_EQ(s->aBuffer->items[0].AsString(), "longer than five");
  EXPECT_EQ(s->aBuffer->items[1].AsLong(), 7);
  EXPECT_EQ(s->aBuffer->items[2].AsLong(), 1);  // not given: kept
  // One notification is sent for each element written: two values, two calls.
  EXPECT_EQ(recorder->Codes("c"), (std::vector<int>{NotifyFieldChange, NotifyFieldChange}));
  EXPECT_EQ(recorder->calls[1].arg.AsSymbol(), Symbol("PRICE"));

  recorder->calls.clear();
  // Eight values meet six fields. The last two are ignored, the buffer does not grow, and six
  // notifications follow.
  EXPECT_TRUE(s->RecordPut(Arr({1, 2, 3, 4, 5, 6, 7, 8}), Usual(false)));
  EXPECT_EQ(s->aBuffer->Size(), 6u);
  EXPECT_EQ(recorder->calls.size(), 6u);

  s->lReadOnly = true;
  EXPECT_FALSE(s->RecordPut(Arr({"x"}), Usual()));
  // The first field still holds the 1 from the call before, so the refused call wrote nothing.
  EXPECT_EQ(s->aBuffer->items[0].AsLong(), 1);
}

// ---- Close and destruction ----

TEST_F(ArrayServerCoreTest, CloseCommitsDetachesAndKeepsTheRest) {
  Usual data = StandardData(3);
  Ref<qArrayServer> s = Make(data);
  s->PropertyPut(Usual(Symbol("COLOR")), Usual("red"));
  s->FieldPut(Usual(1), Usual("saved"));
  Watch(s, "c");
  EXPECT_TRUE(s->Close());
  EXPECT_EQ(data.AsArray()->items[0].AsArray()->items[0].AsString(), "saved");
  // Closing commits the edit, yet clients hear only of the close, with no separate field or move
  // messages.
  EXPECT_EQ(recorder->Codes("c"), (std::vector<int>{NotifyClose}));
  EXPECT_FALSE(s->Used());
  EXPECT_TRUE(s->Data().IsArray());
  // Data() still answers an array value, but a null one, so code must check the pointer before
  // using it.
  EXPECT_EQ(s->Data().AsArray(), nullptr);
  EXPECT_EQ(s->RecNo(), 1);
  EXPECT_TRUE(s->BoF());
  EXPECT_TRUE(s->EoF());
  // Structure and properties outlive the data, which is why Use can open the server again below
  // without a new DbStruct.
  EXPECT_EQ(s->FCount(), 6);
  EXPECT_EQ(s->PropertyGet(Usual(Symbol("COLOR")), Usual()).AsString(), "red");
  EXPECT_EQ(s->FieldGet(Usual(1)).AsString(), "");
  EXPECT_TRUE(s->Use(data));
  EXPECT_EQ(s->FieldGet(Usual(1)).AsString(), "saved");
}

TEST_F(ArrayServerCoreTest, DestructClosesTheChildrenThatAskForItAndReleasesEverything) {
  Ref<qArrayServer> parent = Make(StandardData(2));
  Ref<qArrayServer> closing = Make(StandardData(1));
  Ref<qArrayServer> staying = Make(StandardData(1));
  // In a relation row the first element is the child server and the fourth tells whether it closes
  // with its parent. The third row has a null child that asks to be closed, and must be skipped.
  parent->aRelations->items.push_back(Arr({Usual(closing), "", Usual(), true}));
  parent->aRelations->items.push_back(Arr({Usual(staying), "", Usual(), false}));
  parent->aRelations->items.push_back(Arr({Usual::NullObject(), "", Usual(), true}));
  // The rows were appended to the list directly, so the separate count has to be set by hand to
  // match.
  parent->nRelationCount = 3;
  parent->Destruct();
  EXPECT_FALSE(closing->Used());
  EXPECT_TRUE(staying->Used());
  EXPECT_FALSE(parent->Used());
  EXPECT_FALSE(parent->aRelations);
  EXPECT_FALSE(parent->aProperties);
  EXPECT_FALSE(parent->aBlankRecord);
  EXPECT_EQ(parent->nRelationCount, 0u);
  // A destroyed server still answers without failing.
  EXPECT_TRUE(parent->FieldGet(Usual(1)).IsString());
  // The property list is gone at this point, so these calls must cope with a null aProperties.
  EXPECT_FALSE(parent->PropertyExist(Usual(Symbol("X"))));
  EXPECT_TRUE(parent->PropertyPut(Usual(Symbol("X")), Usual(1)));
  EXPECT_TRUE(parent->GoTop());
  EXPECT_TRUE(parent->EoF());
}

TEST_F(ArrayServerCoreTest, DroppingTheLastReferenceRunsDestruct) {
  Ref<qArrayServer> child = Make(StandardData(1));
  {
    Ref<qArrayServer> parent = Make(StandardData(2));
    parent->aRelations->items.push_back(Arr({Usual(child), "", Usual(), true}));
    parent->nRelationCount = 1;
    // The registration is what makes the last release run Destruct, and through it the closing of
    // the child.
    EXPECT_TRUE(parent->AxitRegistered());
  }
  EXPECT_FALSE(child->Used());
}

TEST_F(ArrayServerCoreTest, ExplicitDestructWithdrawsTheAxitRegistration) {
  Ref<qArrayServer> s = Make(StandardData(1));
  s->Destruct();
  // Destruct has already done the clean-up, so nothing is left for the final release to run.
  EXPECT_FALSE(s->AxitRegistered());
}

TEST_F(ArrayServerCoreTest, ManyServersComeAndGoWithoutLeaks) {
  // Run under LeakSanitizer: every server, with clients, properties, edits
  // and a recorded error, must be freed when dropped.
  for (int i = 0; i < 200; ++i) {
    Ref<qArrayServer> s = Make(StandardData(5));
    Watch(s, "c", {}, true);
    s->PropertyPut(Usual(Symbol("SELF")), Usual("x"));
    s->FieldPut(Usual(1), Usual("e"));
    // A filter that raises when evaluated: GoTop must catch the error, record it and answer false,
    // and not let it reach the caller.
    s->uFilterBlock = MakeBlock([](Args) -> Usual { return RaiseError(EG_ARG, "filter fails"); });
    EXPECT_FALSE(s->GoTop());
    EXPECT_TRUE(s->lErrorFlag);
    // Only s holds the server. If the client, the recorded error or a field kept a counted
    // reference back to it, the cycle would keep the server alive after the loop body.
    EXPECT_EQ(s->RefCount(), 1u);
    // Takes both ways out in turn: an explicit Destruct for even rounds, and the last release
    // alone for odd ones.
    if (i % 2 == 0) s->Destruct();
  }
}

// ---- Fields by name ----

TEST_F(ArrayServerCoreTest, FieldsByNameThroughAccessesAndAssigns) {
  // Mode 1 is chosen so that access by name shows the same padding as FieldGet: "N1" comes back
  // with three blanks.
  Ref<qArrayServer> s = Make(StandardData(2), Usual(), Usual(1));
  Usual server(s);
  EXPECT_EQ(IVarGet(server, Symbol("NAME")).AsString(), "N1   ");
  IVarPut(server, Symbol("qty"), Usual(42));
  EXPECT_EQ(s->FieldGet(Usual(3)).AsLong(), 42);
  // A name that is neither a member of the class nor a field raises the usual no-such-variable
  // error, for reads and for writes alike.
  Ref<Error> get = RaisedBy([&] { IVarGet(server, Symbol("NOSUCHFIELD")); });
  ASSERT_TRUE(get);
  EXPECT_EQ(get->genCode.AsLong(), EG_NOVARMETHOD);
  Ref<Error> put = RaisedBy([&] { IVarPut(server, Symbol("NOSUCHFIELD"), Usual(1)); });
  ASSERT_TRUE(put);
  EXPECT_EQ(put->genCode.AsLong(), EG_NOVARMETHOD);
  // Accesses of the class come before fields.
  EXPECT_EQ(IVarGet(server, Symbol("RECNO")).AsLong(), 1);
}

TEST_F(ArrayServerCoreTest, FieldProviderReadsAndWrites) {
  Ref<qArrayServer> s = Make(StandardData(2));
  FieldProvider* provider = s->AsFieldProvider();
  ASSERT_NE(provider, nullptr);
  // Resolves the name once and then uses the number. Positions start at 1, which leaves 0 free to
  // mean not found, so check for 0 before reading or writing by position.
  uint32_t pos = provider->FieldPosOf(Symbol("PRICE"));
  EXPECT_EQ(pos, 2u);
  EXPECT_EQ(provider->FieldGetAt(pos).FloatDecimals(), 2);
  provider->FieldPutAt(1, Usual("via"));
  EXPECT_EQ(s->FieldGet(Usual(1)).AsString(), "via");
  EXPECT_EQ(provider->FieldPosOf(Symbol("NOPE")), 0u);
}

// ---- The message tables ----

TEST_F(ArrayServerCoreTest, EveryMessageIsRegisteredUnderItsName) {
  Usual s(Make(StandardData(1)));
  // Late-bound callers find a method only through the class's tables, so a method missing there
  // still compiles and fails only when it is sent. When you add or rename a message, extend these
  // lists.
  for (const char* name : {"Init",
                           "Use",
                           "FieldGet",
                           "FieldPut",
                           "FieldGetFormatted",
                           "FieldInfo",
                           "FieldPos",
                           "FieldSym",
                           "FieldSpec",
                           "FieldHyperLabel",
                           "DefaultValue",
                           "IsRecordEmpty",
                           "RecordGet",
                           "RecordPut",
                           "IsAnsi",
                           "Close",
                           "Destruct",
                           "Axit",
                           "__CreateErrorInfo",
                           "__CreateErrorObject",
                           "Error",
                           "PropertyGet",
                           "PropertyPut",
                           "PropertyDelete",
                           "PropertyExist",
                           "Info",
                           "FieldValidate",
                           "GoTop",
                           "__GoTop",
                           "__GoBottom",
                           "__Skip",
                           "__GoTo",
                           "Notify",
                           "SuspendNotification",
                           "ResetNotification",
                           "Commit",
                           "__UpdateRelations",
                           "ClearRelation",
                           "RegisterClient",
                           "UnRegisterClient",
                           "DataField",
                           "NoIVarGet",
                           "NoIVarPut",
                           "IsDeletedInScope",
                           "OrderInfo"}) {
    EXPECT_TRUE(IsMethodOf(s, Symbol(name))) << name;
  }
  for (const char* name : {"DbStruct", "Data", "Used", "ErrInfo", "FCount", "BoF", "EoF", "RecNo", "LastRec", "Deleted",
                           "DeletedScope", "Filter", "ReadOnly", "SuspendNotificationCount", "Children"}) {
    EXPECT_TRUE(IsAccess(s, Symbol(name))) << name;
  }
  // These names can be written as well as read, and each direction is registered on its own.
  for (const char* name : {"DbStruct", "DeletedScope", "ReadOnly"}) EXPECT_TRUE(IsAssign(s, Symbol(name))) << name;
  // Goes beyond registration and shows that the assigns take effect: the new structure leaves one
  // field, and its length of 2 is what FieldInfo code 3 reports below.
  IVarPut(s, Symbol("DbStruct"), Arr({Arr({"A", "C", 2, 0})}));
  EXPECT_EQ(IVarGet(s, Symbol("FCount")).AsLong(), 1);
  IVarPut(s, Symbol("ReadOnly"), Usual(true));
  EXPECT_TRUE(IVarGet(s, Symbol("ReadOnly")).AsLogic());
  EXPECT_EQ(SendWith(s, Symbol("FieldInfo"), 3, 1).AsLong(), 2);
  Send(s, Symbol("Destruct"), Args());
}

}  // namespace
}  // namespace qds
