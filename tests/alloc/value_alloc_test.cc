// The value model's hot paths allocate nothing: copies of every kind, array
// element reads, scalar and string comparisons, a late-bound message to a C++
// method and the evaluation of a native block.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/runtime/class.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/error.h"
#include "host/runtime/operators.h"
#include "host/runtime/settings.h"
#include "host/runtime/usual.h"
#include "tests/alloc/counting_allocator.h"

namespace qds {
namespace {

// Longer than any small-string buffer, so a copy that allocated would show.
const std::string kLongText(64, 'q');

// A small class with one method and one access, reached by late-bound calls.
class Tally : public Object {
 public:
  Tally() noexcept : Object(ClassInfo()) {}

  virtual Usual Add(Args args) {
    total += args[0].AsLong();
    return Usual(total);
  }
  Usual Total(Args) { return Usual(total); }

  static const ClassDescriptor& ClassInfo() {
    static ClassDescriptor cls("AllocTally", &ObjectClass(), &Construct<Tally>);
    static const bool members = (cls.Method("Add", &Thunk<Tally, &Tally::Add>)
                                     .Access("Total", &Thunk<Tally, &Tally::Total>),
                                 true);
    (void)members;
    return cls;
  }

  int32_t total = 0;
};

// The reference count behind a value of a reference kind, 0 for the others.
uint32_t RefsOf(const Usual& u) {
  if (const Array* a = u.AsArray()) return a->RefCount();
  if (const Object* o = u.AsObject()) return o->RefCount();
  return 0;
}

TEST(AllocationCounterTest, SeesTheLibrarysAllocations) {
  AllocationCounter counter;
  {
    Usual text(kLongText);
    Usual array(NewArray(3));
    EXPECT_EQ(text.AsString(), kLongText);
    EXPECT_EQ(array.AsArray()->Size(), 3u);
  }
  // A string and an array (object plus element storage) each allocate; both
  // are freed when their last value goes.
  EXPECT_GE(counter.Allocations(), 2u);
  EXPECT_EQ(counter.Deallocations(), counter.Allocations());
}

TEST(NoAllocationTest, CopyingAValueOfAnyKind) {
  struct Case {
    const char* kind;
    Usual value;
  };
  std::vector<Case> cases = {
      {"NIL", Usual()},
      {"LONG", Usual(42)},
      {"FLOAT", Usual::Float(12.5, 10, 2)},
      {"DATE", Usual::Date(2451545)},
      {"LOGIC", Usual(true)},
      {"SYMBOL", Usual(Symbol("AllocSymbol"))},
      {"PTR", Usual::Ptr(nullptr)},
      {"STRING", Usual(kLongText)},
      {"short STRING", Usual("ab")},
      {"NULL_STRING", Usual::NullString()},
      {"ARRAY", Usual(NewArray({Usual(1), Usual(kLongText)}))},
      {"NULL_ARRAY", Usual::NullArray()},
      {"OBJECT", Usual(MakeRef<Tally>())},
      {"NULL_OBJECT", Usual::NullObject()},
      {"CODEBLOCK", MakeBlock([](Args) { return Usual(1); })},
  };
  constexpr size_t kWays = 3;
  std::vector<Usual> copies(cases.size() * kWays);
  std::vector<uint32_t> refs_before(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) refs_before[i] = RefsOf(cases[i].value);
  std::vector<uint64_t> allocations(cases.size()), deallocations(cases.size());

  for (size_t i = 0; i < cases.size(); ++i) {
    AllocationCounter counter;
    const Usual& original = cases[i].value;
    Usual constructed(original);               // copy construction
    copies[i * kWays] = original;              // copy assignment over NIL
    copies[i * kWays + 1] = constructed;       // copy assignment
    copies[i * kWays + 2] = std::move(constructed);  // move assignment
    allocations[i] = counter.Allocations();
    deallocations[i] = counter.Deallocations();
  }

  for (size_t i = 0; i < cases.size(); ++i) {
    const Usual& original = cases[i].value;
    EXPECT_EQ(allocations[i], 0u) << cases[i].kind;
    EXPECT_EQ(deallocations[i], 0u) << cases[i].kind;
    for (size_t w = 0; w < kWays; ++w) {
      const Usual& copy = copies[i * kWays + w];
      EXPECT_EQ(copy.Type(), original.Type()) << cases[i].kind;
      EXPECT_TRUE(ExactEquals(copy, original)) << cases[i].kind;
      EXPECT_EQ(copy.FloatLength(), original.FloatLength()) << cases[i].kind;
      EXPECT_EQ(copy.FloatDecimals(), original.FloatDecimals()) << cases[i].kind;
    }
    // Every copy of a reference kind shares the one heap value.
    if (refs_before[i] > 0) {
      EXPECT_EQ(RefsOf(original), refs_before[i] + kWays) << cases[i].kind;
    }
  }

  // Dropping the copies releases references without freeing: the originals
  // still hold the values.
  AllocationCounter counter;
  for (Usual& copy : copies) copy = Usual();
  EXPECT_EQ(counter.Deallocations(), 0u);
  EXPECT_EQ(counter.Allocations(), 0u);
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(RefsOf(cases[i].value), refs_before[i]) << cases[i].kind;
}

// Freeing must not allocate: it runs in noexcept release paths, where an
// allocation that fails would end the program, and it runs for every
// temporary string or array an expression drops.
TEST(NoAllocationTest, ReleasingTheLastReference) {
  struct Case {
    const char* kind;
    Usual value;
  };
  auto chain = [](int depth) {
    Usual deep(NewArray({Usual(1)}));
    for (int i = 0; i < depth; ++i) deep = Usual(NewArray({deep, Usual(kLongText)}));
    return deep;
  };
  // A first release of the same shape lets the runtime set up what it keeps
  // for releasing (the steady state is what must not allocate).
  chain(50) = Usual();
  Usual deep = chain(50);
  Case cases[] = {
      {"STRING", Usual(kLongText)},
      {"ARRAY of numbers", Usual(NewArray({Usual(1), Usual(2.5)}))},
      {"ARRAY of strings", Usual(NewArray({Usual(kLongText), Usual(kLongText + "x")}))},
      {"nested ARRAY", std::move(deep)},
      {"OBJECT", Usual(MakeRef<Tally>())},
      {"CODEBLOCK", MakeBlock([](Args) { return Usual(); })},
  };
  for (Case& c : cases) {
    AllocationCounter counter;
    c.value = Usual();
    uint64_t allocations = counter.Allocations();
    uint64_t deallocations = counter.Deallocations();
    EXPECT_EQ(allocations, 0u) << c.kind;
    EXPECT_GT(deallocations, 0u) << c.kind;
  }
}

TEST(NoAllocationTest, ReadingArrayElements) {
  Usual nested(NewArray({Usual(7)}));
  Usual array(NewArray({Usual(1), Usual(kLongText), Usual::Float(2.5, 5, 1), nested, Usual()}));
  Array& a = *array.AsArray();
  std::vector<Usual> by_at(a.Size()), by_item(a.Size());
  int32_t inner = 0;

  AllocationCounter counter;
  for (size_t i = 0; i < a.Size(); ++i) {
    by_at[i] = a.At(static_cast<int64_t>(i + 1));
    by_item[i] = array.AsArray()->items[i];
  }
  // a[4][1], the element of the nested array.
  inner = a.At(4).AsArray()->At(1).AsLong();
  uint64_t allocations = counter.Allocations();

  EXPECT_EQ(allocations, 0u);
  for (size_t i = 0; i < a.Size(); ++i) {
    EXPECT_TRUE(ExactEquals(by_at[i], a.items[i])) << i;
    EXPECT_TRUE(ExactEquals(by_item[i], a.items[i])) << i;
  }
  EXPECT_EQ(inner, 7);
}

std::string_view RTrimmed(const Usual& u) {
  std::string_view s = u.AsString();
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A pair of operands with the answers of `==` and of the ordering.
struct Comparison {
  Usual left, right;
  bool exact_equal;
  int order;  // sign of CompareValues; ignored when !comparable
  bool comparable;
};

std::vector<Comparison> ScalarAndStringComparisons() {
  Symbol alpha("AllocAlpha"), beta("AllocBeta");
  return {
      {Usual(5), Usual(5), true, 0, true},
      {Usual(5), Usual(6), false, -1, true},
      {Usual(5), Usual::Float(5.0, 10, 2), true, 0, true},
      {Usual::Float(2.5, 0, 1), Usual::Float(1.5, 0, 1), false, 1, true},
      {Usual::Date(2451545), Usual::Date(2451546), false, -1, true},
      {Usual(true), Usual(false), false, 1, true},
      {Usual(Symbol(alpha)), Usual(Symbol(alpha)), true, 0, true},
      {Usual(Symbol(alpha)), Usual(Symbol(beta)), false, -1, true},
      {Usual(), Usual(), true, 0, true},
      {Usual(kLongText), Usual(kLongText), true, 0, true},
      {Usual(kLongText + "a"), Usual(kLongText), false, 1, true},
      {Usual("abc"), Usual("abd"), false, -1, true},
      {Usual("abc "), Usual("abc"), false, 1, true},
      {Usual(""), Usual::NullString(), true, 0, true},
      // Values of different kinds are unequal and not ordered.
      {Usual("5"), Usual(5), false, 0, false},
      {Usual(), Usual(0), false, 0, false},
      {Usual::Date(1), Usual(1), false, 0, false},
  };
}

TEST(NoAllocationTest, ComparingScalarsAndStrings) {
  std::vector<Comparison> cases = ScalarAndStringComparisons();
  struct Seen {
    bool exact = false, equal_loose = false, equal_strict = false, comparable = false;
    int order = 0, strings = 0;
  };
  std::vector<Seen> seen(cases.size());
  bool exact_setting = SetExact();

  AllocationCounter counter;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Comparison& c = cases[i];
    Seen& s = seen[i];
    s.exact = ExactEquals(c.left, c.right);
    SetExact(false);
    s.equal_loose = Equals(c.left, c.right);
    SetExact(true);
    s.equal_strict = Equals(c.left, c.right);
    s.order = CompareValues(c.left, c.right, &s.comparable);
    if (c.left.IsString() && c.right.IsString()) s.strings = CompString(c.left.AsString(), c.right.AsString());
  }
  uint64_t allocations = counter.Allocations();
  SetExact(exact_setting);

  EXPECT_EQ(allocations, 0u);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Comparison& c = cases[i];
    const Seen& s = seen[i];
    EXPECT_EQ(s.exact, c.exact_equal) << i;
    EXPECT_EQ(s.comparable, c.comparable) << i;
    if (c.comparable) {
      EXPECT_EQ((s.order > 0) - (s.order < 0), c.order) << i;
    }
    if (c.left.IsString() || c.right.IsString()) {
      // `=` with SetExact() TRUE ignores trailing blanks; without, it is the prefix rule.
      bool both = c.left.IsString() && c.right.IsString();
      EXPECT_EQ(s.equal_loose, both && c.left.AsString().substr(0, c.right.StringLength()) == c.right.AsString())
          << i;
      if (both) {
        EXPECT_EQ((s.strings > 0) - (s.strings < 0), c.order) << i;
        EXPECT_EQ(s.equal_strict, RTrimmed(c.left) == RTrimmed(c.right)) << i;
      }
    } else {
      EXPECT_EQ(s.equal_loose, c.exact_equal) << i;
      EXPECT_EQ(s.equal_strict, c.exact_equal) << i;
    }
  }
}

// The operator functions the compiler emits for comparisons answer LOGIC
// values without allocating, on every pair they accept.
TEST(NoAllocationTest, ComparisonOperators) {
  std::vector<Comparison> cases;
  for (Comparison& c : ScalarAndStringComparisons())
    if (c.comparable) cases.push_back(std::move(c));
  struct Seen {
    Usual exact, equal, not_equal, less, less_equal, greater, greater_equal;
  };
  std::vector<Seen> seen(cases.size());

  AllocationCounter counter;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Usual& a = cases[i].left;
    const Usual& b = cases[i].right;
    seen[i] = {OpExactEqual(a, b), OpEqual(a, b),        OpNotEqual(a, b),      OpLess(a, b),
               OpLessEqual(a, b),  OpGreater(a, b),      OpGreaterEqual(a, b)};
  }
  uint64_t allocations = counter.Allocations();

  EXPECT_EQ(allocations, 0u);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Comparison& c = cases[i];
    const Seen& s = seen[i];
    for (const Usual* u : {&s.exact, &s.equal, &s.not_equal, &s.less, &s.less_equal, &s.greater, &s.greater_equal})
      EXPECT_TRUE(u->IsLogic()) << i;
    EXPECT_EQ(s.exact.AsLogic(), c.exact_equal) << i;
    EXPECT_EQ(s.equal.AsLogic(), Equals(c.left, c.right)) << i;
    EXPECT_EQ(s.not_equal.AsLogic(), !s.equal.AsLogic()) << i;
    EXPECT_EQ(s.less.AsLogic(), c.order < 0) << i;
    EXPECT_EQ(s.less_equal.AsLogic(), c.order <= 0) << i;
    EXPECT_EQ(s.greater.AsLogic(), c.order > 0) << i;
    EXPECT_EQ(s.greater_equal.AsLogic(), c.order >= 0) << i;
  }
}

TEST(NoAllocationTest, SendingAMessageToACppMethod) {
  Usual tally(MakeRef<Tally>());
  Symbol add("Add"), total("Total");
  Usual one(1);
  // The first lookups fill the class's method cache; later ones only read it.
  Send(tally, add, Args(&one, 1));
  IVarGet(tally, total);
  Usual sent, read;
  bool method = false;

  AllocationCounter counter;
  for (int i = 0; i < 100; ++i) sent = Send(tally, add, Args(&one, 1));
  read = IVarGet(tally, total);
  method = IsMethodOf(tally, add);
  uint64_t allocations = counter.Allocations();

  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(sent.AsLong(), 101);
  EXPECT_EQ(read.AsLong(), 101);
  EXPECT_TRUE(method);
}

TEST(NoAllocationTest, EvaluatingANativeBlock) {
  Usual block = MakeBlock([](Args args) { return Usual(static_cast<int>(args[0].AsLong() + args.PCount())); });
  Usual args[2] = {Usual(40), Usual(kLongText)};
  Usual result;

  AllocationCounter counter;
  result = EvalBlock(block, Args(args, 2));
  uint64_t allocations = counter.Allocations();

  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(result.AsLong(), 42);
}

}  // namespace
}  // namespace qds
