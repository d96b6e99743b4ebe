// qArrayServer: the record buffer and record-level editing.
#include <array>

#include "arrayserver/array_server.h"
#include "host/framework/method_adapter.h"

namespace qds {

void qArrayServer::RegisterEditingMessages(ClassDescriptor& c) {
  c.Method("Commit", &Adapt<&qArrayServer::Commit>);
  c.Access("ReadOnly", &Adapt<static_cast<bool (qArrayServer::*)() const noexcept>(&qArrayServer::ReadOnly)>);
  c.Assign("ReadOnly", &Adapt<static_cast<Usual (qArrayServer::*)(const Usual&)>(&qArrayServer::ReadOnly)>);
}

bool qArrayServer::Commit() {
  if (lBufferChanged && aBuffer) {
    if (!lEof) {
      // Into the stored record array itself, so the caller's record sees
      // the edits.
      if (Array* record = StoredRecord(nRecNo)) {
        if (record != aBuffer.get()) {
          if (record->Size() < aBuffer->Size()) record->items.resize(aBuffer->Size());
          for (size_t i = 0; i < aBuffer->Size(); ++i) record->items[i] = aBuffer->items[i];
        }
      } else if (aData && nRecNo >= 1 && nRecNo <= aData->Size()) {
        // The caller replaced the record by a value that is no array.
        aData->items[nRecNo - 1] = Usual(aBuffer);
        aBuffer = Ref<Array>();
      }
    } else {
      // Edits of the phantom record are not stored; the keys they gave the
      // phantom's record number go again.
      for (uint32_t i = 1; i <= nOrderCount; ++i) {
        std::array<Usual, 2> args{Usual(static_cast<int>(i)), Usual(static_cast<int>(nRecNo))};
        OrderKeyDel(Args(args.data(), 2));
      }
    }
  }
  aBuffer = Ref<Array>();
  lBufferChanged = false;
  return true;
}

Usual qArrayServer::ReadOnly(const Usual& value) {
  lReadOnly = value.IsLogic() && value.AsLogic();
  return value;
}

}  // namespace qds
