// Shared pieces of the array server tests: structure and data builders and a
// fixture with a recorder for client objects.
#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "arrayserver/array_server.h"
#include "tests/framework/client_test_support.h"

namespace qds::testing {

// An array value of the given elements.
inline Usual Arr(std::initializer_list<Usual> items) { return Usual(NewArray(items)); }

// {{"Name","C",5,0}, {"Price","N",10,2}, {"Qty","N",4,0}, {"Born","D",8,0},
//  {"Ok","L",1,0}, {"Memo","M",10,0}}
inline Usual StandardStruct() {
  return Arr({Arr({"Name", "C", 5, 0}), Arr({"Price", "N", 10, 2}), Arr({"Qty", "N", 4, 0}), Arr({"Born", "D", 8, 0}),
              Arr({"Ok", "L", 1, 0}), Arr({"Memo", "M", 10, 0})});
}

// `n` records {"Nk", k * 1.5, k, NIL, k odd, NIL} for k = 1..n.
inline Usual StandardData(int n) {
  Ref<Array> data = NewArray();
  for (int k = 1; k <= n; ++k) {
    data->items.push_back(
        Arr({Usual("N" + std::to_string(k)), Usual(k * 1.5), Usual(k), Usual(), Usual(k % 2 == 1), Usual()}));
  }
  return Usual(data);
}

class ArrayServerTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    recorder = std::make_shared<Recorder>();
  }

  // A server over the standard structure and `data`.
  Ref<qArrayServer> Make(const Usual& data, const Usual& deletedScope = Usual(), const Usual& fieldMode = Usual()) {
    return NewArrayServer(StandardStruct(), data, deletedScope, fieldMode);
  }

  // Registers a client that records into `recorder` under `name`.
  Usual Watch(const Ref<qArrayServer>& server, const std::string& name, Answer answer = {},
              bool handlesErrors = false) {
    Usual client = MakeClient(recorder, name, std::move(answer), handlesErrors);
    server->RegisterClient(client);
    return client;
  }

  std::shared_ptr<Recorder> recorder;
};

}  // namespace qds::testing
