// The error protocol data servers share: the status HyperLabel made of a
// recorded error, and the hand-off of an error to a server's first client.
//
// A server that records an error keeps the error object and a status label
// built from it, which clients show: named after the error's FuncSym, its
// caption the generic code, its description the server's class and name,
// the standard texts of the generic and operating-system codes and a
// message. Then it hands the error to the first of its clients that has an
// Error method, so an application sees every failure in one place.
#pragma once

#include <string_view>

#include "host/framework/hyper_label.h"
#include "host/runtime/usual.h"

namespace qds {

// The status label of `oError` (any value: an Error, an object answering
// GenCode, OSCode and FuncSym, or NIL for a failure without an error
// object) recorded by a server of class `className` labelled `oServerLabel`
// (a HyperLabel or the null object). `cMessage`, when a STRING, ends the
// description. The description's line separators are a backslash and the
// letter n, for the clients that expand them.
Ref<HyperLabel> ErrorStatusLabel(std::string_view className, const Usual& oServerLabel, const Usual& oError,
                                 const Usual& cMessage);

// Marks a server class's error hand-off as running for its lifetime, on
// every path (also when a client's Error method raises), so that an error
// raised while one is handed on is dropped instead of handed on in turn.
class ErrorHandOff {
 public:
  explicit ErrorHandOff(bool& running) : running_(running) { running_ = true; }
  ~ErrorHandOff() { running_ = false; }
  ErrorHandOff(const ErrorHandOff&) = delete;
  ErrorHandOff& operator=(const ErrorHandOff&) = delete;

 private:
  bool& running_;
};

// Sends Error(oError) to the first element of `clients` (an ARRAY) when it
// has an Error method. TRUE when it did.
bool HandErrorToFirstClient(const Usual& clients, const Usual& oError);

}  // namespace qds
