// StorageError: the failure of a table or memo file operation.
//
// The storage layer raises it instead of a host error, so that it stays free
// of the runtime's error machinery; the work-area layer turns it into the
// host's error object. It carries the host's generic code (EG_OPEN,
// EG_CREATE, EG_READ, EG_WRITE, EG_CORRUPTION, EG_DATATYPE, EG_DATAWIDTH,
// EG_READONLY, EG_LOCK, EG_SHARED ...), the operating system's errno (0 when
// none) and a text that names the file and what went wrong.
#pragma once

#include <stdexcept>
#include <string>

namespace qds {

class StorageError : public std::runtime_error {
 public:
  StorageError(int genCode, int osCode, const std::string& text)
      : std::runtime_error(text), genCode(genCode), osCode(osCode) {}
  int genCode;
  int osCode;
};

}  // namespace qds
