// Shared pieces of the data-server tests: client objects that record what
// they are told and answer as a test wants, built from script objects the way
// an application script builds them, and a fixture that restores the global
// settings and the error block around each test.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/runtime/codeblock.h"
#include "host/runtime/error.h"
#include "host/runtime/script_object.h"
#include "host/runtime/settings.h"

namespace qds::testing {

// One message a recorded client received.
struct Call {
  std::string client;
  std::string message;  // "Notify" or "Error"
  int code = 0;         // Notify's first argument
  Usual arg;            // Notify's second argument, or the error object
  uint32_t pcount = 0;  // arguments passed with the message
};

// The calls of every client made with it, in the order they happened.
struct Recorder {
  std::vector<Call> calls;

  std::vector<int> Codes(const std::string& client) const {
    std::vector<int> codes;
    for (const Call& c : calls)
      if (c.client == client && c.message == "Notify") codes.push_back(c.code);
    return codes;
  }
  std::vector<Usual> Errors(const std::string& client) const {
    std::vector<Usual> errors;
    for (const Call& c : calls)
      if (c.client == client && c.message == "Error") errors.push_back(c.arg);
    return errors;
  }
  // The clients in the order they received Notify with `code`.
  std::vector<std::string> WhoGot(int code) const {
    std::vector<std::string> who;
    for (const Call& c : calls)
      if (c.message == "Notify" && c.code == code) who.push_back(c.client);
    return who;
  }
};

using Answer = std::function<Usual(int code)>;

// A client named `name` whose Notify records the call and answers
// `answer(code)` (NIL without one), and, when `handlesErrors`, whose Error
// method records the error it is given.
inline Usual MakeClient(const std::shared_ptr<Recorder>& recorder, const std::string& name, Answer answer = {},
                        bool handlesErrors = false) {
  auto client = MakeRef<ScriptObject>();
  std::weak_ptr<Recorder> weak = recorder;
  client->SetMethod(Symbol("Notify"), MakeBlock([weak, name, answer](Args a) -> Usual {
                      if (auto r = weak.lock())
                        r->calls.push_back({name, "Notify", a[1].AsLong(), a[2], a.PCount() - 1});
                      return answer ? answer(a[1].AsLong()) : Usual();
                    }));
  if (handlesErrors) {
    client->SetMethod(Symbol("Error"), MakeBlock([weak, name](Args a) -> Usual {
                        if (auto r = weak.lock()) r->calls.push_back({name, "Error", 0, a[1], a.PCount() - 1});
                        return Usual();
                      }));
  }
  return Usual(client);
}

// Answers FALSE to NotifyIntentToMove, NIL to everything else.
inline Usual Veto(int code) { return code == 2 ? Usual(false) : Usual(); }

// The Error object an OBJECT value holds, or nullptr.
inline Error* AsErrorObject(const Usual& u) {
  Object* o = u.AsObject();
  return o && o->Class().IsKindOf(Error::ClassInfo()) ? static_cast<Error*>(o) : nullptr;
}

// Restores the settings and the error block after each test.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    saved_block_ = SetErrorBlock(Usual());
  }
  void TearDown() override {
    SetErrorBlock(saved_block_);
    ResetSettings();
  }

 private:
  Usual saved_block_;
};

// The error a call raises through the default error block, or nullptr.
template <class F>
Ref<Error> RaisedBy(F&& call) {
  try {
    call();
  } catch (const HostError& e) {
    return e.GetError();
  }
  return Ref<Error>();
}

}  // namespace qds::testing
