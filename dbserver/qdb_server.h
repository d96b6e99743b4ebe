// qDBServer: DBServer with a record filter.
//
// qDBServer keeps everything DBServer does and adds a record filter: an
// explicit list of record numbers (aRecordFilter) that turns the table into a
// virtual table. The null array means no record filter is installed; an
// empty array is an installed filter with no records. While one is
// installed, the overridden moves, BoF, RecCount and the order views work on
// the list; while none is, every override falls through to DBServer.
//
// Modes (nRecordFilterMode):
//   0  the list makes up the virtual table. Moves go by position in the
//      current sequence: the list itself in natural order, the view of the
//      current order otherwise (the listed records sorted by that order's
//      key, aRecordFilterOrder[n], built on first use). SetDeleted() hides
//      deleted records only while skipping; the host's filter is not
//      consulted. Numbers not in the table stay in the list and lead to the
//      phantom record.
//   1  the list names records to hide. Moves go through the work area in its
//      own order (its filter, scope and deleted setting apply) and pass over
//      every listed record.
// Any other mode is refused by RecordFilterMode assign (EG_ARG recorded,
// nothing changed); a RecordFilter assign of a value that is neither an
// array nor the null array is refused the same way.
//
// The current record's place in the sequence is its first occurrence
// (a step starts instead from the entry the last step landed on while the
// area is still there, so that a number listed twice is walked past),
// found through an index of first positions (qdb_record_numbers.h) built
// once per list or view, so a move or a key number costs O(log n); while
// the list is held outside the server (RecordFilter access) lookups scan
// it. A view costs one key evaluation per listed record and a sort to
// build, O(n log n), and is kept until the list changes. An order opened
// beside the server (so that it lies beyond the view array) counts as not
// built: the array grows to it.
//
// BoF under a record filter is TRUE exactly when RecNo equals
// nRecordFilterBofRecNo, which the moves set to the record they start from:
// a move that stays where it was reports BoF.
//
// The record-filter methods (RecordFilterGoTop ... RecordFilterRecCount)
// take lSelected (TRUE: the caller selected the work area; otherwise the
// method selects it and restores the previous selection) and the moving
// ones lConcurrency (not empty: __ProcessConcurrency(FALSE) after the move,
// its FALSE making the result FALSE). They neither ask consent nor notify;
// the overrides do that around them, after writing the held edits.
//
// Navigation blocks (uGoTopBlock, uGoBottomBlock, uSkipBlock) replace the
// moves of a server without a record filter: they get the server (and the
// step, +1 or -1, for Skip) with the area selected and notifications
// suspended; a LOGIC answer is the move's result, anything else counts as
// success. BoF is then lSkipBlockBof.
//
// The child of a selective relation (oSelection, a qDSSelection) moves
// inside the records whose key equals the parent's value and reports BoF,
// EoF and RecCount from the selection.
//
// Record buffer (aRecordBuffer, six elements): 1 buffering on, 2 the
// buffered values {record number, values} (one element per field, NIL for a
// field not assigned), 3 the snapshot counts {record number, count}, 4 the
// appended list (records appended and not yet flushed; while buffering, the
// virtual appended record), 5 the changed flag of an unbuffered edit, 6 NIL.
// RecordInfo reads and changes it with the kinds 6001 to 6007 and 16008.
// While buffering, FieldPut stores normalised values in the buffer, FieldGet
// answers them, Append makes a virtual record past the end, and RecordFlush
// (sent when consent to leave the record is given, and by __NotifyBufferFlush)
// writes the current record's values under a record lock, appending a
// virtual record first. A record with a snapshot out (RecordSave, until
// RecordRestore or RecordRelease) is not written; a flush that finds its
// record locked elsewhere answers FALSE and keeps the values.
//
// The implementation is split by concern: qdb_server_core.cc (members,
// Init, Close, Destruct, the record filter's assignment, mode and flags),
// qdb_server_navigation.cc (moves, BoF, EoF, counts), qdb_server_orders.cc
// (views of orders, their key numbers and counts, and the order overrides),
// qdb_server_seek.cc (seek and locate), qdb_server_buffer.cc (the record
// buffer, editing and position snapshots) and qdb_server_relations.cc
// (navigation blocks, notices, relations and properties).
//
// Class symbol QDBSERVER.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbserver/qdb_record_numbers.h"
#include "host/framework/db_server.h"
#include "host/runtime/usual.h"

namespace qds {

namespace qdb_server {
class Sequence;
}  // namespace qdb_server

class qDBServer : public DBServer {
 public:
  qDBServer() : DBServer(ClassInfo()) {}
  ~qDBServer() override;

  // ---- Data model ----
  Ref<Array> aProperties;                                // named properties {symbol, value}
  Ref<Array> aRecordBuffer;                              // record-buffer state (RecordInfo 16008)
  Ref<Array> aChildRelations;                            // child-relation descriptors
  Usual oSelection = Usual::NullObject();                // the selection while this server is a selective child
  Usual aRecordFilter = Usual::NullArray();              // the record filter, or the null array
  Usual aRecordFilterOrder = Usual::NullArray();         // one view per open order
  Usual aRecordFilterOrderUpdates = Usual::NullArray();  // pending view changes
  int32_t nRecordFilterBofRecNo = 0;
  int32_t nRecordFilterMode = 0;
  uint32_t nRecordFilterFlags = 1;  // 1: sort on assignment, 2: remove duplicates
  Usual uSkipBlock;
  Usual uGoTopBlock;
  Usual uGoBottomBlock;
  bool lSkipBlockBof = false;

  static constexpr uint32_t kFlagSort = 1;
  static constexpr uint32_t kFlagUnique = 2;

  // ---- Core (qdb_server_core.cc) ----

  // Init(cFile, lShare, lReadOnly, cDriver, aRDDs): mode 0, flags 1, empty
  // properties and relations, the record-buffer state, then DBServer:Init
  // with the five arguments. Returns the server.
  Usual Init(Args args) override;
  // RecordFlush, empties the buffered values and snapshot counts, ends the
  // selective relation this server is the child of, then DBServer:Close.
  // The record filter, its mode and flags stay.
  bool Close() override;
  // Withdraws the Axit registration (unless the collector runs), flushes an
  // open table and drops every reference the server holds. Does not close
  // the table (Axit does).
  void Destruct() override;
  // Destruct, then DBServer's (which closes the table).
  void Axit();

  bool InstalledFilter() const noexcept { return aRecordFilter.IsArray() && aRecordFilter.AsArray() != nullptr; }
  const Array* FilterList() const noexcept { return aRecordFilter.AsArray(); }
  bool FilterEmpty() const noexcept { return !FilterList() || FilterList()->Size() == 0; }

  // RecordFilter access: the server's own array (changes to it are changes
  // to the filter), or the null array. Handing it out makes the next step
  // index the list anew (qdb_record_numbers.h), so the server's own code
  // reads FilterList() instead.
  Usual RecordFilter() const {
    listPositions_.Forget();  // the receiver may change the list in place
    return aRecordFilter;
  }
  // RecordFilter assign: after consent installs a deep copy of aRecNos
  // (sorted with flag 1, duplicates removed with flag 2), or removes the
  // filter for the null array, positions as the mode says and notifies
  // NotifyFileChange. Answers aRecNos.
  Usual SetRecordFilter(const Usual& aRecNos);
  Usual RecordFilterMode() const { return Usual(nRecordFilterMode); }
  // Stores 0 or 1; with a non-empty filter resets the BoF record and
  // notifies NotifyFileChange. Does not move.
  Usual SetRecordFilterMode(const Usual& nMode);
  Usual RecordFilterFlags() const { return Usual::Integer(nRecordFilterFlags); }
  Usual SetRecordFilterFlags(const Usual& nFlags);
  // Keeps the last occurrence of every repeated record number. TRUE.
  bool RecordFilterRemoveDuplicateRecNo();

  // ---- Navigation (qdb_server_navigation.cc) ----

  bool GoTop() override;
  bool GoBottom() override;
  bool Skip(const Usual& nRecords) override;
  bool GoTo(const Usual& nRecord) override;
  bool BoF() override;
  bool EoF() override;
  int32_t RecCount() override;
  int32_t LastRec() override;

  virtual bool RecordFilterGoTop(const Usual& lSelected, const Usual& lConcurrency);
  virtual bool RecordFilterGoBottom(const Usual& lSelected, const Usual& lConcurrency);
  virtual bool RecordFilterGoto(const Usual& nRecNo, const Usual& lSelected, const Usual& lConcurrency);
  virtual bool RecordFilterSkip(const Usual& nCount, const Usual& lSelected, const Usual& lConcurrency);
  virtual int32_t RecordFilterRecCount(const Usual& lSelected);

  // ---- Views of orders (qdb_server_orders.cc) ----

  // Builds the view of order nOrder: the listed records with a non-NIL key
  // in the current order, sorted by key (equal keys in list order). Leaves
  // the work area on the last listed record. TRUE.
  virtual bool RecordFilterOrderBuild(const Usual& nOrder, const Usual& lSelected);

  // The key position of the current record: nOrder empty means the current
  // order; in natural order the record number itself, otherwise its place
  // in the view (0 when it is not there).
  virtual int32_t RecordFilterOrderKeyNo(const Usual& nOrder, const Usual& lSelected);
  // The view's length for an order, the list's for 0.
  virtual int32_t RecordFilterOrderKeyCount(const Usual& nOrder, const Usual& lSelected);
  // Applies the pending view changes ({order, record, #UPDATE or #CREATE})
  // to the current record, clears them and, when the current order's view
  // changed, notifies NotifyFieldChange. TRUE.
  virtual bool RecordFilterOrderUpdate(const Usual& lSelected);

  // Switches the order with notifications suspended (DBServer:SetOrder)
  // and, when the order number changed, repositions in the virtual table:
  // mode 1 passes forward over listed records; mode 0 goes to the first
  // record of the new sequence when the current one is not in it (an empty
  // view leaves the pointer, an empty list in natural order goes to the
  // phantom record). DBServer's result.
  virtual bool RecordFilterSetOrder(const Usual& uOrder, const Usual& cIndexFile, const Usual& lSelected,
                                    const Usual& lConcurrency);
  // DBServer:SetIndex with notifications suspended; when it succeeded, the
  // view array is sized to the open orders (views of orders that stay keep
  // their places) and the pointer placed as RecordFilterSetOrder does.
  virtual bool RecordFilterSetIndex(const Usual& cIndexFile, const Usual& lSelected, const Usual& lConcurrency);
  // DBServer:ClearIndex with notifications suspended; in mode 0 the views of
  // the orders that closed are dropped (by name, the others stay aligned
  // with their orders) and the pointer stays only on a record of the
  // virtual table in the order now current.
  virtual bool RecordFilterClearIndex(const Usual& uOrder, const Usual& cIndexFile, const Usual& lSelected,
                                      const Usual& lConcurrency);

  // The order overrides: without a record filter SetOrder, SetIndex and
  // ClearIndex are DBServer's; with one they ask consent, write the held
  // edits, set the BoF record (SetOrder 0, the others the current record),
  // run the record-filter method and notify NotifyFileChange when the order
  // changed (SetOrder) or the method succeeded.
  bool SetOrder(const Usual& uOrder, const Usual& cIndexFile) override;
  bool SetIndex(const Usual& cIndexFile) override;
  bool ClearIndex(const Usual& uOrder, const Usual& cIndexFile) override;
  // The keys of an order: of the record filter when one is installed, of
  // the selection for a selective child, otherwise DBServer's count with
  // deleted records counted. 0 instead of NIL.
  Usual OrderKeyCount(const Usual& uOrder, const Usual& cIndexFile) override;
  // Kinds 3 (key position) and 26 (key count) come from the record filter
  // when one is installed, otherwise from DBServer with deleted records
  // counted (except on the drivers ADSADT and AXDBF); other kinds are
  // DBServer's.
  Usual OrderInfo(const Usual& nKind, const Usual& cIndexFile, const Usual& uOrder, const Usual& uValue) override;

  // OrderKeyNo access: under a record filter RecordFilterOrderKeyNo of the
  // current order; otherwise the work area's key position with deleted
  // records counted (1 when the area cannot tell one).
  virtual Usual OrderKeyNo();
  using DBServer::OrderKeyNo;  // the method OrderKeyNo(uOrder, cIndexFile) stays DBServer's

  // The current order's number (0: natural order) of the selected area.
  static uint32_t CurrentOrder();
  // The view of order n (1-based), built first when it is not (the work
  // area comes back to its record afterwards); enlarges the view array when
  // n lies beyond it. The work area must be selected.
  Array* OrderView(uint32_t n);
  // Takes record recNo's current key into the built view of `order` and
  // sorts the view again; FALSE when the record is not in it. The work area
  // must be selected.
  bool RekeyInView(uint32_t order, uint32_t recNo);
  // To be called after a view or the list was changed in place by code
  // that did not hand it out: the next lookups index it anew.
  void ForgetPositions() noexcept;

  // ---- Seek and locate (qdb_server_seek.cc) ----
  //
  // Seek and Locate search the record filter's virtual table while one is
  // installed, the selection while the server is a selective child, and
  // otherwise are DBServer's. The first two branches ask consent, write the
  // held edits, note the record they start from as the BoF record (filter)
  // and notify NotifyRecordChange after the search, found or not, inside a
  // guarded region (an error raised by a key comparison, a condition or its
  // text is recorded and answers FALSE). They land only on records the
  // virtual table or the selection shows, or on the phantom record. The
  // selection's seek goes through qdbSeek, so lLast works on every driver.
  //
  // A seek in the filter follows the current order's direction: in an
  // ascending order the first key `>=` the one sought (a soft seek's landing
  // place), in a descending one the first key `<=` it, as the work area
  // seeks in such an order; a key that `=` the one sought (a prefix while
  // SetExact() is FALSE) is a match. Mode 0 searches the view of the order
  // by halving (the view is sorted), mode 1 seeks in the work area and
  // steps over hidden records. A soft seek that lands on another key
  // answers FALSE in both modes, as DBServer's does. A locate walks with the
  // record-filter moves, one step for each record it passes.

  bool Seek(const Usual& uKey, const Usual& lSoftSeek, const Usual& lLast) override;
  bool Locate(const Usual& uFor, const Usual& uWhile, const Usual& uScope) override;
  // Seeks inside the virtual table in the current order (FALSE and no move
  // in natural order, EG_NOORDER recorded), building the order's view first
  // when it is not built, in both modes. lSoftSeek, lLast: LOGIC TRUE or not.
  virtual bool RecordFilterSeek(const Usual& uKey, const Usual& lSoftSeek, const Usual& lLast, const Usual& lSelected,
                                const Usual& lConcurrency);
  // Walks the virtual table from its top (or, with REST, a WHILE condition,
  // from the record after the current one) to the first record whose FOR
  // condition is TRUE, stopping when the WHILE condition answers FALSE or a
  // NEXT count (uScope numeric) runs out. Without any argument DBServer's
  // default scope (lScopeActive, uScopeFor, uScopeWhile, nScopeNext,
  // lScopeRest) applies. Texts are compiled as "{|| " + text + "}", blocks
  // get the server. Errors of the conditions are not caught here.
  virtual bool RecordFilterLocate(const Usual& uFor, const Usual& uWhile, const Usual& uScope, const Usual& lSelected,
                                  const Usual& lConcurrency);

  // ---- Record buffer and editing (qdb_server_buffer.cc) ----

  // The record-buffer kinds (a NIL uRecID is the current record):
  //   6001  buffering switch; a LOGIC uNewValue sets it (FALSE drops every
  //         buffered value). Answers the switch before the call.
  //   6002  the record's values: TRUE makes sure there are some, a non-empty
  //         array becomes them, an empty or the null array drops them.
  //         Answers the values before the call (the null array for none; with
  //         TRUE and none before, the new ones).
  //   6003  buffering off: the changed flag (a LOGIC sets it), before the
  //         call; buffering on: whether the record has an assigned value.
  //   6004  snapshot count: TRUE counts one more, FALSE one less. Answers
  //         whether the record had a count before the call.
  //   6005  appended list: TRUE adds the record, FALSE removes it. Answers
  //         whether it was listed before the call.
  //   6006  the record is a virtual appended record.
  //   6007  LONG: the virtual appended records (0 while not buffering).
  //   16008 resets the state (creating it first); the switch keeps its value.
  // Other kinds are DBServer's.
  Usual RecordInfo(const Usual& nKind, const Usual& uRecID, const Usual& uNewValue) override;
  // Buffering: the buffered value of the field (a position, name or
  // symbol; NIL for none) or, when none is assigned, the work area's.
  // Otherwise DBServer's.
  Usual FieldGet(const Usual& uField) override;
  // Buffering: stores the value normalised as the field keeps it ("C" padded
  // or cut to its length, "N" formatted to its decimals or rounded), keeps
  // the record-filter views in step and notifies NotifyFieldChange with the
  // field's symbol; answers the stored value (NIL for no such field). No
  // lock is taken and the table is not written. Otherwise DBServer's, and
  // the changed flag is set.
  Usual FieldPut(const Usual& uField, const Usual& uValue) override;
  // Server:NAME and Server:NAME := value through FieldGet and FieldPut; NIL,
  // without an error, for a name that is no field.
  Usual NoIVarGet(const Usual& symName) override;
  Usual NoIVarPut(const Usual& symName, const Usual& uValue) override;
  // Buffering: after consent (which writes the current record) goes to the
  // phantom record and makes it a virtual appended record, notifying
  // NotifyAppend. Otherwise DBServer's, the new record listed as appended.
  bool Append(const Usual& lReleaseLocks) override;
  // Writes the current record's buffered values to the work area under a
  // record lock (taken and released here unless the record or the file is
  // locked already), appending a virtual record first; then drops them,
  // notifies NotifyFieldChange when a written field takes part in the
  // current order's key or FOR condition or the filter, and applies the
  // pending view updates. Writes nothing while the record has a snapshot
  // out. FALSE when a write fails (the values are dropped), or when the
  // lock is held elsewhere or the append fails (the values stay, a virtual
  // record stays virtual). Without buffering it clears
  // the record's appended entry and the changed flag. Raises nothing.
  virtual bool RecordFlush();
  // Keeps the views of the record filter (mode 0) in step with an
  // assignment to field uField of the current record: the views whose key or
  // FOR expression names the field are updated, or, while the value is not
  // in the work area yet (buffering, or optimistic edits held), the update
  // is put on aRecordFilterOrderUpdates for RecordFilterOrderUpdate. TRUE.
  virtual bool RecordFilterFieldPut(const Usual& uField, const Usual& uValue, const Usual& lSelected);
  // {{RecNo, BoF, EoF}, {child, child snapshot}...}; counts a snapshot of
  // the current record, whose values are then not written until the
  // snapshot is restored or released.
  virtual Usual RecordSave();
  // Back to a snapshot (notifications suspended): a move only when the
  // record or the end-of-file state differs, the saved BoF regained with a
  // step back, the snapshot count lowered, the children restored. FALSE
  // when the move fails (nothing else is done) or `aSnapshot` is no
  // snapshot (EG_ARG recorded).
  virtual bool RecordRestore(const Usual& aSnapshot);
  // Gives a snapshot up without moving: the count is lowered and the
  // children release theirs. TRUE.
  virtual bool RecordRelease(const Usual& aSnapshot);
  // RecordFlush, then DBServer's.
  bool Commit() override;
  // Drops the current record's buffered values (or clears the changed
  // flag), then DBServer's.
  bool Refresh() override;
  // RecordFlush for the current record (not for a virtual appended one),
  // then DBServer's.
  bool Unlock(const Usual& uRecord) override;
  // Without arguments on a virtual appended record: after consent (without
  // writing it) the record is discarded, NotifyDelete told with deleted
  // records hidden, and the server goes to the bottom. Otherwise DBServer's.
  bool Delete(const Usual& uFor, const Usual& uWhile, const Usual& uScope) override;
  // After consent the buffer state is reset (the switch stays), then
  // DBServer's with notifications suspended, then NotifyFileChange.
  bool DeleteAll() override;
  bool Zap() override;
  // FALSE on a virtual appended record and at end of file.
  bool Deleted() override;
  // RecordFlush when the current record has something to flush (a virtual
  // appended record excepted: it is written when it is left, committed or
  // closed), then DBServer's. After the flush on consent to move there is
  // nothing left, so a move flushes once.
  void dd_NotifyBufferFlush() override;
  // DBServer's, then (not buffering) the changed flag cleared and the
  // pending view updates applied.
  void dd_OptimisticFlush() override;

  // ---- Navigation blocks, notices, relations, properties (qdb_server_relations.cc) ----
  //
  // A child that is a DBServer is related by DBServer itself; any other
  // child (an in-memory qArrayServer, an object answering the same
  // messages) is listed in aRelationChildren, so that DBServer asks its
  // consent and suspends it, and described in aChildRelations ({child,
  // text, block}), through which Notify seeks it on the block's value after
  // every move of this server. A relation that would let notices travel
  // back to this server is refused.

  using DBServer::Notify;
  // NotifyIntentToMove: DBServer's answer; on consent with uDescription NIL
  // or TRUE the current record is flushed (FALSE asks without flushing).
  // Move notices first seek the children of aChildRelations, then go to
  // DBServer; while suspended the relation children also hear
  // NotifyRelationChange. NotifyRelationChange, NotifyAppend and
  // NotifyFileChange update oSelection; NotifyClearRelation ends it.
  Usual Notify(Args args) override;
  // Children first, then this server; answer nSuspendCount.
  int32_t SuspendNotification() override;
  int32_t ResetNotification() override;

  // The navigation blocks as stored (a block or NIL). The assigns compile a
  // STRING as the body of {|Server| ...} ({|Server, SkipCount| ...} for
  // SkipBlock; a text that does not compile raises and stores nothing),
  // store any other value as it is and answer their argument; SkipBlock
  // assign also clears lSkipBlockBof.
  Usual GoTopBlock() const { return uGoTopBlock; }
  Usual GoBottomBlock() const { return uGoBottomBlock; }
  Usual SkipBlock() const { return uSkipBlock; }
  Usual SetGoTopBlock(const Usual& uBlock);
  Usual SetGoBottomBlock(const Usual& uBlock);
  Usual SetSkipBlock(const Usual& uBlock);

  // SetRelation(oChild, uRelation, cRelation, lSelective): a DBServer child
  // (or none) goes to DBServer:SetRelation. Another child (an array server,
  // any object answering the messages) is asked consent, listed in
  // aRelationChildren and aChildRelations ({child, text, block}; relating
  // it again replaces its relation), sought on the block's value for this
  // server and, with lSelective TRUE, made a selective child. uRelation is
  // a block or object (text cRelation or a qCodeBlock's EXPRESSION), a
  // text, a field symbol or an array of field names. An error raised on the
  // way is recorded (Status, ErrInfo) and answers FALSE, as does a child
  // that refuses (nothing recorded) or one that would close a cycle.
  bool SetRelation(const Usual& oChild, const Usual& uRelation, const Usual& cRelation,
                   const Usual& lSelective) override;
  // DBServer:ClearRelation; aChildRelations is emptied with the last relation.
  bool ClearRelation() override;
  // DBServer's, then drops oChild's descriptor.
  void dd_ClearChildRelation(const Usual& oChild) override;
  // oSelection becomes a new qDSSelection of this server keyed by its
  // current order's expression, on oParent's relation block uRelation.
  Usual dd_AcceptSelectiveRelation(const Usual& oParent, const Usual& uIgnored, const Usual& uRelation) override;
  // A DBServer parent moving this selective child refreshes oSelection
  // around the move.
  void FollowParent(const Object* parent, const Usual& value, bool atEnd) override;
  Usual ChildRelations() const { return Usual(aChildRelations); }
  Usual Selection() const { return oSelection; }

  // Named properties: {name, value} pairs of aProperties, names compared
  // with the host's `=` (property_list.h).
  Usual PropertyGet(const Usual& symName, const Usual& uDefault);
  bool PropertyPut(const Usual& symName, const Usual& uValue);
  bool PropertyDelete(const Usual& symName);
  // A STRING name is taken as the symbol of that name.
  virtual bool PropertyExist(const Usual& symName);

  static const ClassDescriptor& ClassInfo();

 private:
  // The moves of the selection branch and of mode 1 and mode 0, with the
  // area selected.
  bool GoToEnd(bool top);
  bool RecordFilterEnd(bool top, const Usual& lSelected, const Usual& lConcurrency);
  // The frame of a navigation block's move: notifications suspended and the
  // area selected around `move`, then the concurrency step.
  template <class Move>
  bool BlockMove(Move&& move);
  bool BlockSkip(int64_t n);
  bool SelectionSkip(int64_t n);
  bool SkipHiding(int64_t n);
  bool SkipListed(int64_t n);
  // Where the last end move or step of mode 0 landed. The next step starts
  // there while the area is still on that entry, so that a record number
  // listed twice is walked past rather than found again at its first
  // occurrence (which would keep a walk to EoF on it for ever).
  struct StepCursor {
    const Array* list = nullptr;
    int64_t position = 0;
    uint32_t recNo = 0;
  };
  StepCursor stepCursor_;
  // The position a step of mode 0 starts from: the cursor's when it still
  // holds the current record, its first occurrence otherwise.
  int64_t StepStart(const qdb_server::Sequence& seq) const;
  bool LandAt(const qdb_server::Sequence& seq, int64_t position);

  static void RegisterCoreMessages(ClassDescriptor& c);
  static void RegisterNavigationMessages(ClassDescriptor& c);
  static void RegisterOrderMessages(ClassDescriptor& c);
  static void RegisterRelationMessages(ClassDescriptor& c);

  // views of orders
  // The sequence mode 0 walks (the list, or the current order's view), and
  // the view of order n, with their first positions; the area is selected.
  qdb_server::Sequence CurrentSequence();
  qdb_server::Sequence ViewSequence(uint32_t order);
  // Whether record `recNo` is in the list.
  bool Listed(uint32_t recNo);
  // The current order's number, with the area selected here.
  uint32_t IndexOrd();
  // RecordFilterSetOrder's placement in mode 0 after the order changed.
  void PlaceInSequence();
  // The names of the open orders.
  static std::vector<std::string> OrderNames();
  // The records of the selection (keyCount: its keys), for RecCount and
  // OrderKeyCount of a selective child.
  int32_t SelectionCount(bool keyCount);
  mutable qdb_server::FirstPositions listPositions_;       // of aRecordFilter
  std::vector<qdb_server::FirstPositions> viewPositions_;  // of each view, by order

  // seek and locate
  // The seeks of mode 0 (in `view`, the current order's) and mode 1.
  bool SeekListed(const Array* view, const Usual& key, bool soft, bool last);
  bool SeekHiding(const Usual& key, bool soft, bool last);
  bool SelectionSeek(const Usual& uKey, const Usual& lSoftSeek, const Usual& lLast);
  bool SelectionLocate(const Usual& uFor, const Usual& uWhile, const Usual& uScope);
  // TRUE while the table is open; otherwise EG_NOTABLE is recorded.
  bool Opened(Symbol operation);
  static void RegisterSeekMessages(ClassDescriptor& c);

  // record buffer
  static void RegisterBufferMessages(ClassDescriptor& c);
  bool Buffering() const noexcept;
  // Normalises `value` as field `pos` stores it.
  Usual Normalised(uint32_t pos, const Usual& value);
  // The expression texts that decide the current record's place, prepared
  // for the field-name test (with the area selected).
  std::string PlacementTexts();
  // RecordFlush's writing of buffered `slots` to record `recNo`;
  // `stillVirtual` tells that a virtual record could not be appended.
  bool WriteBuffered(const Usual& recNo, const Array& slots, bool* stillVirtual);
  // RecordFilterOrderUpdate(TRUE) with the area selected, the current
  // record kept current.
  void ApplyPendingViewUpdates();
  // The pending view update of `order`, nullptr when none; a new one.
  Array* PendingUpdate(int64_t order);
  void AddPendingUpdate(int64_t order, uint32_t recNo, Symbol what);
  // Whether RecordFlush would do anything for the current record.
  bool FlushPending();
  bool DiscardVirtualAppend();
  bool ResetAnd(bool zap);

  // relations
  // The protected body of SetRelation for a child that is not a DBServer.
  bool RelateChild(const Usual& oChild, const Usual& uRelation, const Usual& cRelation, const Usual& lSelective);
  // The value a relation block gives for this server's record.
  Usual RelationValue(const Usual& block);
  void ForgetRelationMembers();
  // The blocks of aChildRelations that read one member of this server
  // (Server:NAME), with that name, so that the read need not run the block.
  struct RelationMember {
    Usual block;
    Symbol name;
  };
  std::vector<RelationMember> relationMembers_;
};

// A new server: qDBServer{cFile, lShare, lReadOnly, cDriver, aRDDs}.
Ref<qDBServer> NewQDBServer(const Usual& cFile, const Usual& lShare = Usual(), const Usual& lReadOnly = Usual(),
                            const Usual& cDriver = Usual(), const Usual& aRDDs = Usual());

}  // namespace qds
