// qDSSelection: the selection of a child server in a selective relation.
//
// A selective relation shows the child (oServer) only the records whose key
// in the child's current order equals the parent's relation value. The
// selection object, kept by the child, holds both sides: the child's key
// (bCurrentValueBlock, evaluated with the child) and the parent's relation
// value (bSelectionValueBlock, evaluated with the parent, oSelectionServer),
// their values as last evaluated, and the child's position relative to the
// selection (nStatus):
//    0  on a record of the selection
//   -1  on a record of the selection, at beginning of file
//    1  at end of file
//   -2  on a record whose key differs from the selection value (so also
//       when the selection is empty)
// The child's navigation reads the status to stop at the selection's edges
// and reports BoF/EoF from it.
//
// A server with an ALIASSYM access is a work-area server: its values are
// evaluated with its work area selected (the previous area is restored
// afterwards) and its end and beginning of file are those of the work area.
// Other servers (array servers) report their raw flags through Info(DBI_EOF)
// and Info(DBI_BOF) (info_kinds.h). When the child's RDDNAME is "AXDBFNTX",
// "AXDBFCDX" or "ADSADT", Update sets the decimal separator to the full stop
// while it runs.
//
// The selection refers to the child and to the parent while the child refers
// to it: Destruct (sent by the child's Close, by NotifyClearRelation, and by
// the finaliser) empties its references and so breaks the cycle; it may run
// more than once.
//
// Class symbol QDSSELECTION, a root class. Late-bound: Init, Update, Axit,
// Destruct; accesses CurrentValue, SelectionValue, Server, SelectionServer,
// Status; assign Status.
#pragma once

#include <cstdint>

#include "host/runtime/class.h"
#include "host/runtime/usual.h"

namespace qds {

class qDSSelection : public Object {
 public:
  qDSSelection() noexcept : Object(ClassInfo()) {}

  // Bit of nSelectionFlags: the child's driver wants the full stop as decimal
  // separator while keys are evaluated.
  static constexpr int32_t kPointDecimalDriver = 1;

  Usual oServer = Usual::NullObject();  // the child server
  int32_t nServerArea = 0;              // its work area, 0 unless it has an alias
  Usual bCurrentValueBlock;             // block (or plain value) giving the child's key
  Usual uCurrentValue;
  int32_t nSelectionFlags = 0;
  Usual oSelectionServer = Usual::NullObject();  // the parent server
  int32_t nSelectionArea = 0;
  Usual bSelectionValueBlock;  // block (or plain value) giving the parent's relation value
  Usual uSelectionValue;
  int32_t nStatus = 0;

  // Init(oServer, uCurrentKey, oSelectionServer, uSelectionKey): keys given
  // as STRING are compiled as the body of {|Server| ...}; blocks, objects
  // answering Eval and plain values are kept as they are. Finds the work
  // areas of servers with an alias, the driver flag, sets nStatus 0 and
  // registers the finaliser. A server argument that is not an object raises
  // EG_ARG and leaves the selection empty. Returns the object.
  virtual Usual Init(Args args);
  // Update(lCurrent, lSelection): re-evaluates the parent's value (lSelection
  // NIL or TRUE) and the child's key (lCurrent NIL or TRUE), then sets and
  // answers nStatus. Errors raised by the blocks reach the caller; the
  // decimal separator and the selected work area are restored on every path.
  virtual int32_t Update(const Usual& lCurrent, const Usual& lSelection);
  // Unless the collector runs, withdraws the finaliser; then empties the
  // references to both servers, the blocks and the values.
  virtual void Destruct();
  void Axit() { Destruct(); }

  virtual Usual CurrentValue() { return uCurrentValue; }
  virtual Usual SelectionServer() { return oSelectionServer; }
  virtual Usual SelectionValue() { return uSelectionValue; }
  virtual Usual Server() { return oServer; }
  virtual int32_t Status() { return nStatus; }
  // Status assign: stores a numeric status (the navigation marks a backward
  // step out of the selection with -1); another value raises EG_ARG and
  // changes nothing. Answers the value.
  virtual Usual Status(const Usual& uStatus);

  static const ClassDescriptor& ClassInfo();
};

// A new selection: qDSSelection{oServer, uCurrentKey, oSelectionServer,
// uSelectionKey}.
Ref<qDSSelection> NewSelection(const Usual& oServer, const Usual& uCurrentKey, const Usual& oSelectionServer,
                               const Usual& uSelectionKey);

}  // namespace qds
