#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/macro/macro.h"
#include "host/runtime/function_table.h"

namespace qds {
namespace {

// The names a block of `body` with the parameters Server and Other reads,
// or {"impure"} when it does not qualify.
std::vector<std::string> Reads(const std::string& body) {
  const Ref<CodeBlock> block = CompileBlockBody({"Server", "Other"}, body);
  const std::vector<Symbol>* reads = block->PureFieldReads();
  if (!reads) return {"impure"};
  std::vector<std::string> names;
  for (const Symbol s : *reads) names.push_back(s.Name());
  return names;
}

TEST(FieldReadsTest, PureBlocksOfTheFirstParameter) {
  struct Case {
    const char* body;
    std::vector<std::string> reads;
  };
  const std::vector<std::string> kImpure{"impure"};
  const Case cases[] = {
      {"Server:Name", {"NAME"}},
      {"Upper(Server:Name) + DToS(Server:Born)", {"NAME", "BORN"}},
      {"Server:Name + Left(Server:Name, 3) - SubStr(Server:Memo, 2)", {"NAME", "MEMO"}},
      {"(1, Server:Qty * 2)", {"QTY"}},
      {"AllTrim(Lower(Server:Name)), RTrim(Server:Name)", {"NAME"}},
      {"'fixed'", {}},
      // A setting, a variable, another parameter, an effect or code of the
      // program's may stand behind each of these.
      {"Server:Name = 'A'", kImpure},
      {"Server:Qty / 2", kImpure},
      {"-Server:Qty", kImpure},
      {"Str(Server:Qty)", kImpure},
      {"DToC(Server:Born)", kImpure},
      {"NoSuchFunction(Server:Name)", kImpure},
      {"IIf(.T., Server:Name, 'x')", kImpure},
      {"Upper(Name)", kImpure},
      {"M->Name + Server:Name", kImpure},
      {"Other:Name", kImpure},
      {"Server", kImpure},
      {"Server:Name()", kImpure},
      {"Server:Name := 'x'", kImpure},
      {"Server:Name[1]", kImpure},
      {"{|| Server:Name}", kImpure},
      {"{'a'}", kImpure},
  };
  for (const Case& c : cases) EXPECT_EQ(Reads(c.body), c.reads) << c.body;
}

TEST(FieldReadsTest, ABlockWithoutParametersReadsNothing) {
  EXPECT_EQ(CompileBlockBody({}, "1")->PureFieldReads(), nullptr);
  EXPECT_EQ(CompileExpression("Upper('a')")->PureFieldReads(), nullptr);
}

// Purity belongs to the registration: a function registered again without
// it no longer makes the blocks compiled from then on pure.
TEST(FieldReadsTest, PurityFollowsTheRegistration) {
  RegisterFunction("TestPureEcho", [](Args a) -> Usual { return a[0]; }, Purity::kPure);
  const Ref<CodeBlock> before = CompileBlockBody({"Server"}, "TestPureEcho(Server:Name)");
  ASSERT_NE(before->PureFieldReads(), nullptr);
  RegisterFunction("TestPureEcho", [](Args a) -> Usual { return a[0]; });
  EXPECT_EQ(CompileBlockBody({"Server"}, "TestPureEcho(Server:Name)")->PureFieldReads(), nullptr);
  EXPECT_FALSE(IsPureFunction(Symbol("TestPureEcho")));
}

}  // namespace
}  // namespace qds
