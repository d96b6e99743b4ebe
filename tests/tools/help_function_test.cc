// Help() reads the function table and the class tables: what it prints is
// checked against those tables, not against copies of their texts.

#include "tools/qsh/help_function.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "host/runtime/class.h"
#include "host/runtime/error.h"
#include "host/runtime/function_table.h"
#include "tools/qsh/shell_output.h"

namespace qds::qsh {
namespace {

// Does no work; its address is what the registration test compares with the result of
// FindFunction.
Usual Nothing(Args) { return Usual(); }

// Registered in the forms the library's files use, without help.
const FunctionRegistrar kWithoutHelp{{"TestHelpBare", &Nothing}};
const FunctionRegistrar kList{{"TestHelpListA", &Nothing}, {"TestHelpListB", &Nothing}};
const FunctionRegistrar kPure{{{"TestHelpPureA", &Nothing}, {"TestHelpPureB", &Nothing}}, Purity::kPure};
const FunctionRegistrar kWithHelp{{{"TestHelpDocumented", &Nothing, {"TestHelpDocumented(nCount)", "does nothing"}}},
                                  "Test topic"};

// Built once, since SetUp calls this before each test and a second descriptor would repeat the
// class. It is never deleted, so it stays valid for the class table. Plain has no help text and
// Told has one, which lets the tests compare both forms of output.
const ClassDescriptor& TestClass() {
  static ClassDescriptor* cls = [] {
    auto* c = new ClassDescriptor("TestHelpClass", &ObjectClass(), nullptr);
    c->Describe("Test topic", {"TestHelpClass{}", "a class for the help tests"});
    c->Method("Plain", [](Object&, Args) { return Usual(); });
    c->Method("Told", [](Object&, Args) { return Usual(); }, {"Told(uValue)", "a method with its help"});
    c->Access("Seen", [](Object&, Args) { return Usual(); });
    return c;
  }();
  return *cls;
}

// Sends the shell's output into a string for the length of one test, and puts the previous output
// back afterwards.
class HelpTest : public testing::Test {
 protected:
  void SetUp() override {
    TestClass();
    previous_ = SetActiveOutput(&output_);
  }
  void TearDown() override {
    SetActiveOutput(previous_);
    SetErrorBlock(Usual());
  }

  // Empties the buffer first, so the result holds the text of this call alone.
  std::string HelpOf(const Usual& what) {
    text_.str("");
    Help(Args(&what, 1));
    return text_.str();
  }
  // Calling Help with no arguments prints the listing of everything.
  std::string Listing() {
    text_.str("");
    Help(Args());
    return text_.str();
  }

  // Must be declared before output_, which is constructed on it.
  std::ostringstream text_;
  ShellOutput output_{text_};
  ShellOutput* previous_ = nullptr;
};

// Finds word only where it stands alone: after a blank or at the very start, and before a blank, a
// line end or the end of the text. In "AllLeft Left" the hit for "Left" at 3 follows a letter and
// is passed over, and the one at 8 counts. Without this, a name contained in a longer one would
// pass as listed.
bool HasWord(const std::string& text, const std::string& word) {
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    bool startsWord = at == 0 || text[at - 1] == ' ';
    bool endsWord = at + word.size() == text.size() || text[at + word.size()] == ' ' || text[at + word.size()] == '\n';
    if (startsWord && endsWord) return true;
  }
  return false;
}

TEST_F(HelpTest, TheListingNamesEveryFunctionAndClassUnderItsTopic) {
  const std::string listing = Listing();
  for (const FunctionDoc& f : FunctionDocs()) {
    EXPECT_TRUE(HasWord(listing, f.name)) << f.name;
    // Functions without a topic have no heading of their own to look for; they belong under Other,
    // checked below.
    if (!f.topic.empty()) {
      EXPECT_NE(listing.find("  " + f.topic + " "), std::string::npos) << f.topic;
    }
  }
  for (const ClassDescriptor* c : RegisteredClasses()) EXPECT_TRUE(HasWord(listing, c->Spelled())) << c->Spelled();
  // Registrations without a topic are listed too.
  EXPECT_NE(listing.find("  Other "), std::string::npos);
  for (const char* name : {"TestHelpBare", "TestHelpListA", "TestHelpListB", "TestHelpPureA", "TestHelpPureB"}) {
    EXPECT_TRUE(HasWord(listing, name)) << name;
  }
  // The forms without help keep their meaning.
  EXPECT_TRUE(IsPureFunction(Symbol("TestHelpPureB")));
  // Only kPure passes Purity::kPure, so a plain list must not come out as pure.
  EXPECT_FALSE(IsPureFunction(Symbol("TestHelpListB")));
  EXPECT_EQ(FindFunction(Symbol("TestHelpListA")), &Nothing);
}

TEST_F(HelpTest, AFunctionShowsItsCallTopicAndMeaning) {
  // The name is found in any case, and the output shows the registered spelling.
  EXPECT_EQ(HelpOf(Usual("testhelpdocumented")),
            "TestHelpDocumented(nCount)  [function, Test topic]\n  does nothing\n");
  // Without help texts the call is the bare name with "()", and both the topic and the summary
  // line are left out.
  EXPECT_EQ(HelpOf(Usual("TestHelpBare")), "TestHelpBare()  [function]\n");
  // A library function, from its registration.
  for (const FunctionDoc& f : FunctionDocs()) {
    if (f.name != "PadR") continue;
    EXPECT_EQ(HelpOf(Usual("PADR")), f.signature + "  [function, " + f.topic + "]\n  " + f.summary + "\n");
  }
}

TEST_F(HelpTest, AClassShowsHowItIsMadeItsParentAndItsMembers) {
  const std::string text = HelpOf(Usual(Symbol("TestHelpClass")));
  // Compares the whole text, so an added line would fail too. The class has no assigns, and no
  // line for them appears.
  EXPECT_EQ(text,
            "TestHelpClass{}  [class, Test topic]\n"
            "  a class for the help tests\n"
            "  inherits from Object\n"
            "  methods: Plain Told\n"
            "  accesses: Seen\n");
}

TEST_F(HelpTest, AMemberIsFoundByItsNameAloneOrWithItsClass) {
  EXPECT_EQ(HelpOf(Usual("told")), "TestHelpClass:Told(uValue)  [method of TestHelpClass]\n  a method with its help\n");
  // A member without help shows its name alone, with no parentheses, unlike a function.
  EXPECT_EQ(HelpOf(Usual("TestHelpClass:Plain")), "TestHelpClass:Plain  [method of TestHelpClass]\n");
  // The array server's Seek, as its class table describes it.
  const ClassDescriptor* server = FindClass(Symbol("qArrayServer"));
  // Stops the test here, because the loop below would follow a null pointer.
  ASSERT_NE(server, nullptr);
  for (const ClassDescriptor::MemberDoc& m : server->MemberDocs()) {
    if (m.name != "Seek") continue;
    ASSERT_FALSE(m.signature.empty());
    const std::string text = HelpOf(Usual("Seek"));
    // Searches within the text instead of comparing all of it, so the test still holds if Help
    // also prints a Seek of another class.
    EXPECT_NE(text.find("qArrayServer:" + m.signature + "  [method of qArrayServer]\n  " + m.summary + "\n"),
              std::string::npos)
        << text;
  }
}

TEST_F(HelpTest, UnknownNamesAndWrongArguments) {
  EXPECT_EQ(HelpOf(Usual("NoSuchThing")), "Help: nothing is named NoSuchThing\n");
  // A member called Seek exists, but the class before the colon has to match as well.
  EXPECT_EQ(HelpOf(Usual("NoSuchClass:Seek")), "Help: nothing is named NoSuchClass:Seek\n");
  Usual recovered;
  // An unknown name only prints a message, while an argument that cannot be a name, such as 12,
  // raises EG_ARG.
  EXPECT_FALSE(Recover([&] { HelpOf(Usual(12)); }, &recovered));
  ASSERT_TRUE(recovered.IsObject());
  EXPECT_EQ(IVarGet(recovered, Symbol("GenCode")).AsLong(), EG_ARG);
}

}  // namespace
}  // namespace qds::qsh
