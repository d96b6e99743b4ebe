/*
 * Checks how a path is split into drive, folder, name and extension, how the parts join again, and
 * how a FileSpec shows and changes them. SplitPath and JoinPath must undo each other exactly, and
 * FullPath() also resolves relative names. Scripts reach the same parts as members, where each
 * assignment rebuilds the full path. The paths are handled as text, so the folders named here need
 * not exist.
 */
#include "host/framework/file_path.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "host/macro/macro.h"
#include "host/runtime/class.h"
#include "tests/framework/client_test_support.h"

namespace qds {
namespace {

using testing::HostTest;

class FileSpecTest : public HostTest {
 protected:
  // Asked for at run time, since the expected full paths depend on where the tests are started.
  static std::string Here() { return std::filesystem::current_path().string(); }
};

TEST_F(FileSpecTest, PathsSplitIntoTheirPartsAndJoinBack) {
  // The folder runs through the last slash, and the extension starts at the last dot after it, so
  // the dot in "a/b.c/name" belongs to the folder. A leading dot is part of the name, as in
  // ".profile". A drive is one letter and a colon, which leaves "1:x" as a plain name.
  struct Case {
    std::string path, drive, folder, name, extension;
  } cases[] = {
      {"/data/customer.dbf", "", "/data/", "customer", ".dbf"},
      {"customer.dbf", "", "", "customer", ".dbf"},
      {"customer", "", "", "customer", ""},
      {"a/b.c/name", "", "a/b.c/", "name", ""},
      {"archive.tar.gz", "", "", "archive.tar", ".gz"},
      {".profile", "", "", ".profile", ""},
      {"name.", "", "", "name", "."},
      {"/data/", "", "/data/", "", ""},
      {"C:/data/x.txt", "C:", "/data/", "x", ".txt"},
      {"c:x.txt", "c:", "", "x", ".txt"},
      {"1:x", "", "", "1:x", ""},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    const PathParts parts = SplitPath(c.path);
    EXPECT_EQ(parts.drive, c.drive) << c.path;
    EXPECT_EQ(parts.path, c.folder) << c.path;
    EXPECT_EQ(parts.fileName, c.name) << c.path;
    EXPECT_EQ(parts.extension, c.extension) << c.path;
    // Joining must give back the same text, which is why "name." keeps its lone dot as the
    // extension.
    EXPECT_EQ(JoinPath(parts), c.path);
  }
}

TEST_F(FileSpecTest, FullPathResolvesRelativeNamesAgainstTheCurrentFolder) {
  // The "." and ".." steps are removed from the result. A path with a drive counts as complete
  // already, and an empty path stays empty instead of becoming the current folder.
  struct Case {
    std::string path, full;
  } cases[] = {
      {"/data/x.dbf", "/data/x.dbf"},      {"/data/../etc/./x", "/etc/x"}, {"x.dbf", Here() + "/x.dbf"},
      {"sub/../y.txt", Here() + "/y.txt"}, {"C:/x.txt", "C:/x.txt"},       {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeFileSpec(c.path)->FullPath(), c.full) << c.path;
}

TEST_F(FileSpecTest, ScriptsBuildReadAndAssignTheParts) {
  Usual spec = Evaluate("FileSpec{'/data/customer.dbf'}");
  ASSERT_TRUE(AsFileSpec(spec));
  EXPECT_EQ(IVarGet(spec, Symbol("FullPath")).AsString(), "/data/customer.dbf");
  EXPECT_EQ(IVarGet(spec, Symbol("Drive")).AsString(), "");
  EXPECT_EQ(IVarGet(spec, Symbol("Path")).AsString(), "/data/");
  EXPECT_EQ(IVarGet(spec, Symbol("FileName")).AsString(), "customer");
  EXPECT_EQ(IVarGet(spec, Symbol("Extension")).AsString(), ".dbf");

  // The steps share one object and build on each other, so their order matters: the new file name
  // keeps the ".csv" set just before it. Assigning Nil removes the extension together with its
  // dot.
  struct Assign {
    const char* member;
    Usual value;
    const char* full;
  } steps[] = {
      {"Extension", Usual("txt"), "/data/customer.txt"},  // the dot is added
      {"Extension", Usual(".csv"), "/data/customer.csv"},
      {"FileName", Usual("orders"), "/data/orders.csv"},
      {"Path", Usual("/tmp"), "/tmp/orders.csv"},  // the slash is added
      {"Extension", Usual(), "/tmp/orders"},
      {"FullPath", Usual("/a/b.c"), "/a/b.c"},
  };
  for (const Assign& s : steps) {
    IVarPut(spec, Symbol(s.member), s.value);
    EXPECT_EQ(IVarGet(spec, Symbol("FullPath")).AsString(), s.full) << s.member;
  }
  // Assigning FullPath splits the new path again, so the old name "orders" is gone.
  EXPECT_EQ(IVarGet(spec, Symbol("FileName")).AsString(), "b");
  // A copy made from a FileSpec has the same parts and is another object.
  Usual copy = CreateInstance(Symbol("FileSpec"), Args(&spec, 1));
  EXPECT_EQ(IVarGet(copy, Symbol("FullPath")).AsString(), "/a/b.c");
  EXPECT_NE(copy.AsObject(), spec.AsObject());
}

TEST_F(FileSpecTest, WrongKindsRaiseAndChangeNothing) {
  Ref<FileSpec> spec = MakeFileSpec("/data/x.dbf");
  Usual value(42);
  Usual recovered;
  // Recover returns false when the code inside raised, and hands the error over in its second
  // argument.
  EXPECT_FALSE(Recover([&] { IVarPut(Usual(spec), Symbol("Extension"), value); }, &recovered));
  EXPECT_EQ(spec->Extension(), ".dbf");
  EXPECT_FALSE(Recover([&] { Evaluate("FileSpec{42}"); }, &recovered));
  // The second failure has replaced the first by now, so the code checked below is that of the
  // constructor.
  Object* error = recovered.AsObject();
  ASSERT_TRUE(error && error->Class().IsKindOf(Error::ClassInfo()));
  EXPECT_EQ(static_cast<Error*>(error)->genCode.AsLong(), EG_ARG);
}

}  // namespace
}  // namespace qds
