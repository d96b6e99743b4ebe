// Position snapshots: where a data server and its child servers stand.
//
// RecordSave of both servers (qArrayServer, qDBServer) answers the same
// form: {{nRecNo, lBoF, lEoF}, {child, child snapshot}, ...}, the server's
// own position first, then one pair for each child server in its Children,
// in order. A child that answers RecordSave contributes its own snapshot,
// any other child its RecNo (NIL when it answers none). Returning to a
// snapshot gives every child back its part: RecordRestore when the child
// has it, otherwise GoTo of the saved record number with the child's
// notifications suspended around the move. Giving a snapshot up passes it
// on to every child that answers RecordRelease. Children that are no
// object or report Used FALSE (or answer no Used) are passed over.
//
// What a server does with its own position (how it moves back, what it
// counts) is the server's; these functions cover the form and the children.
#pragma once

#include "host/runtime/usual.h"

namespace qds {
namespace position_snapshot {

// The snapshot of a server standing on `recNo` with the flags `bof` and
// `eof`, whose child servers are the elements of `children` (an array value;
// anything else counts as none). Each child is asked for its part now.
Usual Take(const Usual& recNo, bool bof, bool eof, const Usual& children);

// The server's own part of a snapshot.
struct Position {
  Usual recNo;
  bool bof = false;
  bool eof = false;
};

// Reads the server's own part of `snapshot` into `position`. FALSE when the
// value is no snapshot (its first element is not an array that begins with
// a number); `position` is then left alone.
bool Own(const Usual& snapshot, Position* position);

// Gives every child in use its part of `snapshot` back (see above). Errors
// raised by a child go to the caller; a suspension begun here is ended on
// every path.
void RestoreChildren(const Usual& snapshot);

// Passes every child in use that answers RecordRelease its part of
// `snapshot`.
void ReleaseChildren(const Usual& snapshot);

// Suspends the notifications of `server` (SuspendNotification by message,
// so that a server passes it on to its own children) until the end of a
// scope, where ResetNotification ends it on every path. While another error
// is on its way out, a failing reset is dropped so that the first error
// reaches the caller.
class Suspension {
 public:
  explicit Suspension(const Usual& server);
  ~Suspension() noexcept(false);
  Suspension(const Suspension&) = delete;
  Suspension& operator=(const Suspension&) = delete;

 private:
  Usual server_;
  int pending_;
};

}  // namespace position_snapshot
}  // namespace qds
