// Keys of blocks that only read fields are not evaluated again for the same
// field values; everything that can change a key still reaches it.
#include <array>
#include <string>

#include <gtest/gtest.h>

#include "arrayserver/array_server.h"
#include "host/macro/macro.h"
#include "host/runtime/function_table.h"
#include "tests/arrayserver/array_server_test_support.h"

namespace qds {
namespace {

using testing::Arr;
using testing::ArrayServerTest;

class ArrayServerKeyMemoTest : public ArrayServerTest {
 protected:
  // A server of one record named `name`, with an order on `key` (order 1)
  // and one on Server:Qty, standing on the record.
  Ref<qArrayServer> OneRecord(const char* name, const char* key, const Usual& fieldMode = Usual()) {
    Ref<Array> data = NewArray({Arr({Usual(name), Usual(1.5), Usual(1), Usual(), Usual(true), Usual()})});
    Ref<qArrayServer> s = Make(Usual(data), Usual(), fieldMode);
    EXPECT_TRUE(s->CreateOrder(Usual(key), Usual(), Usual(), Usual(), Usual(), Usual()));
    EXPECT_TRUE(s->CreateOrder(Usual("Server:Qty"), Usual(), Usual(), Usual(), Usual(), Usual()));
    s->GoTo(Usual(1));
    return s;
  }

  // A write of Qty: every order's key is computed again.
  static void TouchQty(const Ref<qArrayServer>& s, int qty) {
    s->FieldPut(Usual("Qty"), Usual(qty));
    s->Commit();
  }

  static std::string Key(const Ref<qArrayServer>& s) {
    const Usual* key = s->OrderAt(1).Keys().List().KeyOf(1);
    return key ? std::string(key->AsString()) : "<none>";
  }

  static Usual& StoredName(const Ref<qArrayServer>& s) { return s->aData->items[0].AsArray()->items[0]; }
};

// A record changed behind the server's back gets its key repaired by the
// next write of any field, as when every key is evaluated at every write.
TEST_F(ArrayServerKeyMemoTest, AValueChangedInTheDataIsReadAgain) {
  Ref<qArrayServer> s = OneRecord("ab", "Upper(Server:Name)");
  TouchQty(s, 2);
  EXPECT_EQ(Key(s), "AB");
  StoredName(s) = Usual("zz");
  TouchQty(s, 3);
  EXPECT_EQ(Key(s), "ZZ");
  TouchQty(s, 4);
  EXPECT_EQ(Key(s), "ZZ");
}

int g_keyCalls = 0;

TEST_F(ArrayServerKeyMemoTest, AKeyThatMayHaveEffectsRunsAtEveryWrite) {
  RegisterFunction("TestCountedKey", [](Args a) -> Usual {
    ++g_keyCalls;
    return a[0];
  });
  Ref<qArrayServer> s = OneRecord("ab", "TestCountedKey(Server:Name)");
  for (int qty = 2; qty <= 4; ++qty) {
    const int before = g_keyCalls;
    TouchQty(s, qty);
    EXPECT_GT(g_keyCalls, before) << qty;
  }
}

// How fields are read is part of what a key came from.
TEST_F(ArrayServerKeyMemoTest, AChangedFieldModeIsReadAgain) {
  Ref<qArrayServer> s = OneRecord("ab", "Server:Name", Usual(0));
  TouchQty(s, 2);
  EXPECT_EQ(Key(s), "ab");
  s->nFieldMode = 1;  // values now read filled to the field's width
  TouchQty(s, 3);
  EXPECT_EQ(Key(s), "ab   ");
}

TEST_F(ArrayServerKeyMemoTest, AReplacedKeyBlockIsUsed) {
  Ref<qArrayServer> s = OneRecord("Ab", "Upper(Server:Name)");
  TouchQty(s, 2);
  EXPECT_EQ(Key(s), "AB");
  s->aOrders->items[0].AsArray()->items[1] = Usual(CompileBlockBody({"Server"}, "Lower(Server:Name)"));
  TouchQty(s, 3);
  EXPECT_EQ(Key(s), "ab");
}

// A key that failed is not kept: every write raises and records it again.
TEST_F(ArrayServerKeyMemoTest, AFailingKeyFailsAtEveryWrite) {
  Ref<qArrayServer> s = OneRecord("ab", "Upper(Server:Name)");
  Watch(s, "c", {}, true);
  StoredName(s) = Usual(5);
  TouchQty(s, 2);
  EXPECT_TRUE(s->lErrorFlag);
  const size_t perWrite = recorder->Errors("c").size();
  ASSERT_GE(perWrite, 1u);
  TouchQty(s, 3);
  EXPECT_TRUE(s->lErrorFlag);
  EXPECT_EQ(recorder->Errors("c").size(), 2 * perWrite);
}

// Keys of new records are the blank record's; a key kept from one record
// serves the next only while the values it came from are the same.
TEST_F(ArrayServerKeyMemoTest, AppendedRecordsGetTheirOwnKeys) {
  Ref<qArrayServer> s = OneRecord("ab", "Upper(Server:Name)");
  for (const char* name : {"cd", "ef", "cd"}) {
    ASSERT_TRUE(s->Append(Usual()));
    EXPECT_EQ(std::string(s->OrderAt(1).Keys().List().KeyOf(s->nRecNo)->AsString()), "");
    s->FieldPut(Usual("Name"), Usual(name));
  }
  s->Commit();
  std::vector<std::string> keys;
  for (const KeyEntry& e : s->OrderAt(1).Keys().List().Entries()) keys.push_back(std::string(e.key.AsString()));
  EXPECT_EQ(keys, (std::vector<std::string>{"AB", "CD", "CD", "EF"}));
}

}  // namespace
}  // namespace qds
