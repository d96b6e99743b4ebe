// Compiled blocks that read parameters, array elements or a server's fields
// and compare scalars evaluate without allocating: key and filter blocks run
// once per record, so this is what keeps an index build or a filtered scan
// free of heap traffic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/macro/macro.h"
#include "host/runtime/class.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/error.h"
#include "host/runtime/usual.h"
#include "tests/alloc/counting_allocator.h"

namespace qds {
namespace {

// A server with two fields, NAME and AGE, as bare names in a block see it.
class Record final : public Object, public FieldProvider {
 public:
  Record() noexcept : Object(ClassInfo()) {}

  FieldProvider* AsFieldProvider() noexcept override { return this; }
  uint32_t FieldPosOf(Symbol name) override {
    for (uint32_t i = 0; i < 2; ++i)
      if (names_[i] == name) return i + 1;
    return 0;
  }
  Usual FieldGetAt(uint32_t pos) override { return values_[pos - 1]; }
  void FieldPutAt(uint32_t pos, const Usual& value) override { values_[pos - 1] = value; }

  static const ClassDescriptor& ClassInfo() {
    static const ClassDescriptor cls("AllocRecord", &ObjectClass(), nullptr);
    return cls;
  }

 private:
  Symbol names_[2] = {Symbol("NAME"), Symbol("AGE")};
  Usual values_[2] = {Usual(std::string(40, 'J')), Usual(42)};
};

struct BlockCase {
  const char* text;
  std::vector<Usual> args;
  bool expected;
};

std::vector<BlockCase> Cases() {
  Usual record(MakeRef<Record>());
  const std::string long_name(40, 'J');
  return {
      {"{|a| a == 5}", {Usual(5)}, true},
      {"{|a| a == 5}", {Usual(6)}, false},
      {"{|a| a == 5}", {Usual::Float(5.0, 10, 2)}, true},
      {"{|a, b| a < b}", {Usual(1), Usual(2)}, true},
      {"{|a, b| a >= b}", {Usual::Date(2451545), Usual::Date(2451546)}, false},
      {"{|a, b| a != b}", {Usual(true), Usual(false)}, true},
      {"{|a| a >= 1 .AND. a <= 9 .OR. a == 100}", {Usual(100)}, true},
      {"{|a| .NOT. a}", {Usual(false)}, true},
      {"{|a| a == NIL}", {}, true},
      {"{|a, b| a == b}", {Usual(long_name), Usual(long_name)}, true},
      {"{|a, b| a < b}", {Usual(long_name + "a"), Usual(long_name + "b")}, true},
      {R"({|a| a == "abc"})", {Usual("abc")}, true},
      {R"({|a| a = "ab"})", {Usual("abc")}, true},
      {"{|a| a[2] == 7}", {Usual(NewArray({Usual(1), Usual(7)}))}, true},
      {"{|a| a[1][2] > 6}", {Usual(NewArray({Usual(NewArray({Usual(1), Usual(7)}))}))}, true},
      {"{|a| IIf(a > 0, a, -1) == 3}", {Usual(3)}, true},
      {"{|Server| AGE > 40}", {record}, true},
      {"{|Server| AGE == 40 .OR. NAME = \"JJ\"}", {record}, true},
      {"{|Server, n| AGE < n}", {record, Usual(42)}, false},
  };
}

TEST(BlockAllocationTest, ComparingParametersAndFieldsAllocatesNothing) {
  std::vector<BlockCase> cases = Cases();
  std::vector<Usual> blocks;
  for (const BlockCase& c : cases) blocks.push_back(Evaluate(c.text));
  for (size_t i = 0; i < cases.size(); ++i) ASSERT_TRUE(blocks[i].IsCodeBlock()) << cases[i].text;

  constexpr int kRuns = 3;  // the first evaluation after compiling included
  std::vector<Usual> results(cases.size() * kRuns);
  std::vector<uint64_t> allocations(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    Args args(cases[i].args);
    AllocationCounter counter;
    for (int r = 0; r < kRuns; ++r) results[i * kRuns + r] = EvalBlock(blocks[i], args);
    allocations[i] = counter.Allocations();
  }

  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(allocations[i], 0u) << cases[i].text;
    for (int r = 0; r < kRuns; ++r) {
      const Usual& result = results[i * kRuns + r];
      EXPECT_TRUE(result.IsLogic()) << cases[i].text;
      EXPECT_EQ(result.AsLogic(), cases[i].expected) << cases[i].text;
    }
  }
}

// A block whose comparison raises (operands that cannot be compared) goes
// through the error path, which may allocate its error object; the counter
// sees it, and the next ordinary evaluation of the same block is clean again.
TEST(BlockAllocationTest, AnErrorIsCountedAndLeavesTheBlockClean) {
  Usual block = Evaluate("{|a, b| a < b}");
  ASSERT_TRUE(block.IsCodeBlock());
  Usual bad[2] = {Usual("text"), Usual(1)};
  Usual good[2] = {Usual(1), Usual(2)};

  Usual recovered;
  AllocationCounter failing;
  bool completed = Recover([&] { EvalBlock(block, Args(bad, 2)); }, &recovered);
  uint64_t failing_allocations = failing.Allocations();

  Usual result;
  AllocationCounter clean;
  result = EvalBlock(block, Args(good, 2));
  uint64_t clean_allocations = clean.Allocations();

  EXPECT_FALSE(completed);
  EXPECT_TRUE(IsInstanceOfUsual(recovered, Symbol("Error")));
  EXPECT_GT(failing_allocations, 0u);
  EXPECT_EQ(clean_allocations, 0u);
  EXPECT_TRUE(result.AsLogic());
}

}  // namespace
}  // namespace qds
