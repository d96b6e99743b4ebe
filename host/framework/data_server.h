// DataServer: the base class of every data server.
//
// A data server describes its fields with one DataField each (aDataFields,
// nFieldCount), carries a HyperLabel naming it (oHyperLabel) and one
// describing its last failure (uStatusLabel), and keeps the client objects
// that watch it (aClients) in registration order. It tells its clients of
// changes through Notify (client_protocol.h): for NotifyIntentToMove a LOGIC
// FALSE from a client vetoes, any other answer consents; for other codes the
// answers are ignored.
//
// A data server is also a FieldProvider: a bare field name inside a code
// block whose first parameter is the server reads that field. The base
// resolves names through aDataFields and reads and writes by sending itself
// FieldGet/FieldPut; concrete servers override the three hooks with direct
// access.
//
// The members carry the names of the framework contract and are public so
// that derived servers in other files, and tests, reach them directly.
//
// Class symbol DATASERVER. Messages: Init(), RegisterClient(oClient),
// UnRegisterClient(oClient), FieldValidate(uField, uValue), DataField(n),
// Notify(nCode, uDescription); access FCount; access and assign HyperLabel.
// Few accesses on purpose: Server:NAME falls back to the server's fields,
// and an access named like a common field (Name, Status) would hide it.
#pragma once

#include <cstdint>
#include <vector>

#include "host/framework/client_protocol.h"
#include "host/framework/data_field.h"
#include "host/framework/hyper_label.h"
#include "host/runtime/class.h"
#include "host/runtime/usual.h"

namespace qds {

class DataServer : public Object, public FieldProvider {
 public:
  DataServer() : DataServer(ClassInfo()) {}

  Usual oHyperLabel = Usual::NullObject();  // the server's HyperLabel, or the null object
  Usual uStatusLabel;                       // HyperLabel of the last failure, or NIL
  uint32_t nFieldCount = 0;
  Ref<Array> aDataFields;  // one DataField per field, in field order
  Ref<Array> aClients;     // registered clients, in registration order

  // Resets the members to empty values: no label, no status, no fields, no
  // clients. Returns the server.
  virtual Usual Init(Args args);

  // Appends `oClient` (an object) to aClients unless it is registered
  // already. FALSE for a value that is not an object, and for a client that
  // is this server or passes notices on to it (NoticesReach): each notice
  // would then travel round the cycle for ever.
  virtual bool RegisterClient(const Usual& oClient);
  // Removes `oClient` from aClients, keeping the order of the others. FALSE
  // when it was not registered.
  virtual bool UnRegisterClient(const Usual& oClient);

  // TRUE when the field's FieldSpec accepts `uValue`. `uField` is a position
  // (1..nFieldCount) or a field name (SYMBOL or STRING, any case); FALSE for
  // a field that does not exist. A refusal stores the spec's status label in
  // uStatusLabel.
  virtual bool FieldValidate(const Usual& uField, const Usual& uValue);

  // The DataField at position `n` (1..nFieldCount) or with the name `n`.
  // Another argument raises a bound error through the error block; the
  // result is then what the block returns.
  virtual Usual DataField(const Usual& n);

  int32_t FCount() const noexcept { return static_cast<int32_t>(nFieldCount); }

  // Tells the clients: Notify(nCode, uDescription) to each one in order. For
  // NotifyIntentToMove the result is the LOGIC consent (see above); for
  // other codes NIL.
  virtual Usual Notify(Args args);
  Usual Notify(int code);
  Usual Notify(int code, const Usual& description);

  // Appends to `*out` the objects this server passes its notices on to: its
  // clients; a derived server adds the children of its relations.
  virtual void AppendListeners(std::vector<Object*>* out) const;

  // FieldProvider.
  uint32_t FieldPosOf(Symbol name) override;
  Usual FieldGetAt(uint32_t pos) override;
  void FieldPutAt(uint32_t pos, const Usual& value) override;
  FieldProvider* AsFieldProvider() noexcept override { return this; }

  // The position of the first DataField whose NameSym is `name`; 0 if none.
  uint32_t ScanFieldName(Symbol name) const noexcept;
  // The DataField at `pos` (1-based), or nullptr outside 1..nFieldCount.
  qds::DataField* DataFieldAt(uint32_t pos) const noexcept;

  static const ClassDescriptor& ClassInfo();

 protected:
  explicit DataServer(const ClassDescriptor& cls);
};

// Whether `target` is `from` or hears of its notices: is reached from it
// through the listeners (AppendListeners) of data servers. A server that
// passes its notices on to `from` would close a cycle.
bool NoticesReach(Object* from, const Object* target);

}  // namespace qds
