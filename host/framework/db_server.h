// DBServer: the host's table server over one work area.
//
// A DBServer opens a table file in a work area of its own (Init) and answers
// the messages of a data server on it: field access by position, name or
// symbol and as Server:NAME, navigation, locate with a default scope,
// editing, locks, and the table's state. Every operation selects the
// server's work area for its duration and selects the previous area again
// afterwards, so a script's own selection is never disturbed.
//
// Navigation (GoTop, GoBottom, Skip, GoTo, Locate, Continue, Append) asks
// the server's Notify(NotifyIntentToMove) first: a LOGIC FALSE from a client
// or a relation child vetoes the move, which then answers FALSE with nothing
// changed. After consent the edits held for the current record are written
// (see concurrency below), the work area moves, the concurrency mode takes
// its locks (dd_ProcessConcurrency) and the clients hear NotifyGoTop,
// NotifyGoBottom or NotifyRecordChange (for Skip with the count requested).
//
// Errors. Operations on the table are guarded: they clear lErrorFlag,
// uErrorInfo and uStatusLabel, run inside a recover region, and when the
// work area fails (its VODBErrorInfo) or an error is raised (by a FOR
// block, a client) they record it: lErrorFlag set, uErrorInfo the error
// object, uStatusLabel the HyperLabel dd_GenerateStatusHL makes of it; the
// error is then handed to Error, which passes it to the first client that
// has an Error method. They answer FALSE (or NIL) and throw nothing. Field
// access records its failures the same way (no such field, a value the
// field cannot hold, the work area's refusal) and answers NIL. Plain
// refusals (a veto) answer FALSE with no error recorded: ErrInfo tells the
// two apart. A server whose table did not open has Used FALSE and its
// failure recorded.
//
// Concurrency modes (nCCMode, ConcurrencyControl):
//   0 none: the program locks; a write to an unlocked record of a shared
//     table fails (EG_UNLOCKED).
//   1 optimistic, the default: FieldPut holds the edits of a record that no
//     lock of the server's covers (lCCPendingChanges; on an exclusive table
//     every record counts as locked and edits go through), and FieldGet
//     answers them. When the record is left, and on Commit, Unlock and
//     Close, they are written: on a shared table under a record lock, after
//     checking that no other process changed the record since the first
//     edit (dd_OptimisticFlush, dd_RLockVerify). Refresh gives them up.
//   2 stable: the current record of a shared table is locked while current.
//   3 repeatable: every record visited stays locked until Unlock.
//   4 file: the table is locked while the mode holds.
// Outside optimistic mode edits go to the work area at once (and to the
// file when the record is left); Refresh then reads the record again as the
// file has it.
//
// Notifications are suspended while nSuspendCount (16 bits; it neither
// wraps nor goes below 0) is not 0: clients hear nothing and consent is
// granted without asking anyone.
//
// Orders (db_server_orders.cc): the index files and orders of the work
// area (SetIndex, SetOrder, CreateOrder, ClearIndex), their information
// (OrderInfo, OrderKeyCount, OrderKeyNo), Seek (a move) and OrdVerify.
//
// Relations (db_server_relations.cc). SetRelation relates a child server
// to this one: after every move of this server (NotifyRecordChange,
// NotifyGoTop, NotifyGoBottom, NotifyAppend, NotifyFileChange, whether
// notifications are suspended or not) each child seeks the relation's value
// for this server's record in its controlling order (a DBServer child in
// natural order goes to that record number), landing at end of file when
// nothing matches or when this server is at end of file; the child's own
// move repositions its children in turn, so a chain follows its top. A
// selective child (SetSelectiveRelation, __AcceptSelectiveRelation) shows
// only the records of its parent's value: a DBServer child scopes its
// controlling order to that value. aRelationChildren lists the child
// servers (Children access); lHasRelations tells that there are some. The
// server asks them consent with the clients and tells them
// __NotifyBufferFlush when it writes; ClearRelation ends the relations, and
// a child that closes leaves its parents' (dd_ClearChildRelation). Children
// that are not DBServers (array servers) are reached by messages: Seek,
// GoBottom and Skip, SuspendNotification and ResetNotification around them,
// then Notify(NotifyRelationChange).
//
// Every message is a C++ member function, virtual where a subclass may
// override it, registered under its message name (workers keep their "__"
// prefix: dd_ProcessConcurrency answers __ProcessConcurrency), so that an
// override reaches C++ and late-bound callers alike.
//
// The implementation is split by concern: db_server_core.cc (Init,
// structure, fields, state accesses, Close), db_server_errors.cc,
// db_server_navigation.cc, db_server_editing.cc (editing and locks),
// db_server_locate.cc (Locate, Continue, Eval and the default scope),
// db_server_notify.cc (Notify, suspension), db_server_orders.cc,
// db_server_relations.cc and db_server_concurrency.cc.
//
// Class symbol DBSERVER.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/framework/data_server.h"
#include "host/runtime/usual.h"

namespace qds {

struct DbScope;

// The concurrency modes (nCCMode).
inline constexpr int32_t CCNONE = 0;
inline constexpr int32_t CCOPTIMISTIC = 1;
inline constexpr int32_t CCSTABLE = 2;
inline constexpr int32_t CCREPEATABLE = 3;
inline constexpr int32_t CCFILE = 4;

class DBServer : public DataServer {
 public:
  DBServer() : DBServer(ClassInfo()) {}
  ~DBServer() override;

  // ---- Data model ----
  uint32_t wWorkArea = 0;                  // the work area the table is open in; 0 before Init
  bool lErrorFlag = false;                 // the last guarded operation recorded an error
  Usual uErrorInfo = Usual::NullObject();  // the recorded error object (ErrInfo)
  Ref<Array> aRelationChildren;            // child servers (Children)
  bool lHasRelations = false;              // aRelationChildren is not empty
  uint16_t nSuspendCount = 0;              // notifications suspended while not 0
  int32_t nCCMode = CCOPTIMISTIC;          // the concurrency mode
  bool lCCPendingChanges = false;          // optimistic edits held for the current record
  // The default scope of Locate and Eval when they are called without one.
  bool lScopeActive = false;
  Usual uScopeFor;          // FOR condition (block or NIL)
  Usual uScopeWhile;        // WHILE condition (block or NIL)
  int32_t nScopeNext = 0;   // > 0: that many records from the current one
  bool lScopeRest = false;  // from the current record on

  Usual symAlias = Usual::NullSymbol();  // the work area's alias
  Usual cRDDName = Usual("");            // the driver
  Usual cFullPath = Usual("");           // the table file as opened
  bool lShared = false;
  bool lReadOnly = false;

  // ---- Opening, structure, state (db_server_core.cc) ----

  // Init(cFile, lShare, lReadOnly, cDriver, aRDDs): opens the table `cFile`
  // (a STRING, ".dbf" added when it has no extension, a FileSpec or another
  // object answering FullPath) in the lowest free work area under the
  // file's base name as alias (numbered when an area carries that); shared
  // when lShare
  // is TRUE (else exclusive), read-only when lReadOnly is TRUE, through
  // `cDriver` (NIL: the default driver); aRDDs, when an array, lists extra
  // driver names, each of which must be registered. Builds one DataField
  // per field (dd_BuildDataField), names the server after its alias and
  // goes to the top. A failure is recorded (Used then answers FALSE).
  // Returns the server.
  Usual Init(Args args) override;

  // A DataField for one DbStruct row {name, type, length, decimals}.
  virtual Usual dd_BuildDataField(const Usual& aFieldDesc);
  // Gives the server the alias `cAlias` (name and HyperLabel).
  virtual Usual dd_SetAlias(const Usual& cAlias);

  // Commits (the held edits first), ends the relations, closes the work
  // area and notifies NotifyClose. FALSE when the table is not open or the
  // held edits cannot be written (the table then stays open).
  virtual bool Close();
  // Closes the table when it is open and withdraws the Axit registration.
  virtual void Destruct();
  void Axit() { Destruct(); }

  // The table is open in wWorkArea (a table another program closed or
  // replaced there no longer counts).
  virtual bool Used();
  Usual Alias();     // STRING
  Usual AliasSym();  // SYMBOL
  Usual RDDName();
  // A new FileSpec of the table file.
  virtual Usual FileSpec();
  virtual bool Found();
  virtual bool BoF();
  virtual bool EoF();
  virtual bool Deleted();
  virtual int32_t LastRec();
  virtual int32_t RecCount();
  virtual int32_t RecNo();
  // RecNo assign: GoTo(nRecord); answers nRecord.
  virtual Usual SetRecNo(const Usual& nRecord);
  // Area information (VODBInfo kinds); NIL for a kind the driver does not know.
  virtual Usual Info(const Usual& nKind);

  // {name, type, length, decimals} per field.
  virtual Usual DbStruct();
  // Field position of a number 1..FCount, a name STRING or a SYMBOL; 0 when
  // there is no such field.
  virtual int32_t FieldPos(const Usual& uField);
  virtual Usual FieldName(const Usual& nPos);    // "" outside 1..FCount
  virtual Usual FieldSym(const Usual& uField);   // the null symbol when there is none
  virtual Usual FieldSpec(const Usual& uField);  // the null object when there is none
  // FieldInfo(nKind, uField, uValue): 1 name, 2 type, 3 length, 4
  // decimals; NIL for another kind or field.
  virtual Usual FieldInfo(const Usual& nKind, const Usual& uField, const Usual& uValue);
  // The current value of a field (the held edit in optimistic mode). A field
  // that does not exist is recorded as an error (EG_ARG) and answers NIL.
  virtual Usual FieldGet(const Usual& uField);
  // Writes the field (or holds the edit, see above) and notifies
  // NotifyFieldChange with its name symbol. Answers the value; NIL after a
  // recorded failure (no such field, read-only, unlocked, wrong type or width).
  virtual Usual FieldPut(const Usual& uField, const Usual& uValue);
  // Server:NAME and Server:NAME := value for field names; a name that is no
  // field raises "No exported variable".
  virtual Usual NoIVarGet(const Usual& symName);
  virtual Usual NoIVarPut(const Usual& symName, const Usual& uValue);

  // FieldProvider: bare field names inside blocks given the server.
  uint32_t FieldPosOf(Symbol name) override;
  Usual FieldGetAt(uint32_t pos) override;
  void FieldPutAt(uint32_t pos, const Usual& value) override;

  // ---- Errors (db_server_errors.cc) ----

  // The status HyperLabel of an error: named after its FuncSym, caption its
  // generic code, description the server, the codes' texts and the error's
  // description.
  virtual Usual dd_GenerateStatusHL(const Usual& oError);
  // uStatusLabel := HyperLabel{uName, cCaption, cDescription}; answers it.
  virtual Usual dd_SetStatusHL(const Usual& uName, const Usual& cCaption, const Usual& cDescription);
  // Hands the error to the first client that has an Error method (once: an
  // error raised while one is handed on is dropped). Returns the server.
  virtual Usual Error(const Usual& oError, const Usual& symMethod);
  const Usual& ErrInfo() const noexcept { return uErrorInfo; }
  const Usual& Status() const noexcept { return uStatusLabel; }

  // Records `oError` as described above and hands it to Error.
  void RecordError(const Usual& oError, Symbol operation);
  // Records the work area's last failure (VODBErrorInfo).
  void RecordAreaError(Symbol operation);
  // Records a failure of the server's own: a DbError with `genCode` and
  // `description`.
  void RecordFailure(int genCode, const std::string& description, Symbol operation);
  // Clears lErrorFlag, uErrorInfo and uStatusLabel.
  void ClearError() noexcept;

  // Runs `body` as a guarded operation (see above): the body's result, or
  // `failure` after a raised error was recorded.
  template <class Body>
  Usual Guarded(Symbol operation, const Usual& failure, Body&& body);
  // Guarded for a body that answers a bool; FALSE after an error.
  template <class Body>
  bool GuardedTest(Symbol operation, Body&& body) {
    return Guarded(operation, Usual(false), [&body] { return Usual(body()); }).AsLogic();
  }

  // ---- Navigation (db_server_navigation.cc) ----

  virtual bool GoTop();
  virtual bool GoBottom();
  virtual bool Skip(const Usual& nRecords);  // NIL: 1
  virtual bool GoTo(const Usual& nRecord);

  // ---- Editing and locks (db_server_editing.cc) ----

  // Appends a blank record and goes to it (a move: consent first), releasing
  // the record locks held first unless lReleaseLocks is FALSE. NotifyAppend.
  virtual bool Append(const Usual& lReleaseLocks);
  // Without arguments flags the current record (NotifyDelete); with a FOR,
  // WHILE or scope (NIL: all records, TRUE: the rest, a number: that many)
  // flags every record in it (NotifyFileChange). On a shared table each
  // record is locked for its change unless it is locked already.
  virtual bool Delete(const Usual& uFor, const Usual& uWhile, const Usual& uScope);
  virtual bool DeleteAll();
  virtual bool Recall(const Usual& uFor, const Usual& uWhile, const Usual& uScope);
  virtual bool RecallAll();
  // Remove the deleted records / all records (exclusive tables only) and go
  // to the top; NotifyFileChange.
  virtual bool Pack();
  virtual bool Zap();
  // Writes the held edits, the record and the header to the file.
  virtual bool Commit();
  // Drops the held edits and reads the record again; NotifyRecordChange.
  virtual bool Refresh();
  // Releases the lock of record uRecord, or every lock for NIL, after
  // writing the held edits.
  virtual bool Unlock(const Usual& uRecord);
  // Locks record uRecord (NIL: the current one), keeping other locks.
  virtual bool RLock(const Usual& uRecord);
  virtual bool FLock();
  // Record information (VODBRecordInfo kinds) of uRecID (NIL: the current
  // record); uNewValue is not used.
  virtual Usual RecordInfo(const Usual& nKind, const Usual& uRecID, const Usual& uNewValue);

  // ---- Locate, Continue, Eval (db_server_locate.cc) ----

  // Locate(uFor, uWhile, uScope): a move to the first record of the scope
  // that passes uFor. Blocks get the server as their argument; a STRING is
  // compiled as "{|Server| " + text + "}". uScope NIL: all records (from
  // the current one when there is a WHILE), TRUE: the rest, a number: that
  // many records. Called with none of the three while lScopeActive, the
  // default scope applies. Answers Found.
  virtual bool Locate(const Usual& uFor, const Usual& uWhile, const Usual& uScope);
  // The next record that passes the last Locate's condition.
  virtual bool Continue();
  // Eval message: evaluates uBlock (with the server) for every record of
  // the scope that passes uFor and goes back to the record it started on.
  virtual bool EvalRecords(const Usual& uBlock, const Usual& uFor, const Usual& uWhile, const Usual& uScope);
  // The worker of Eval: VODBEval with the scope given.
  virtual bool dd_DbServerEval(const Usual& uBlock, const Usual& uFor, const Usual& uWhile, const Usual& uScope);
  // Default scope: the accesses and assigns ForBlock, WhileBlock and Scope
  // (NIL: all, TRUE: rest, a number: next n) set lScopeActive.
  Usual ForBlock() const { return uScopeFor; }
  Usual SetForBlock(const Usual& uFor);
  Usual WhileBlock() const { return uScopeWhile; }
  Usual SetWhileBlock(const Usual& uWhile);
  Usual Scope() const;
  Usual SetScope(const Usual& uScope);
  virtual bool ClearScope();

  // The scope of a scoped operation (Locate, Delete, Eval) from its
  // arguments, blocks wrapped to receive the server.
  DbScope ScopeOf(const Usual& uFor, const Usual& uWhile, const Usual& uScope);

  // ---- Notifications (db_server_notify.cc) ----

  using DataServer::Notify;
  // NotifyIntentToMove: the clients, then the relation children, are asked;
  // other codes are told to the clients. Nothing while suspended (consent
  // then TRUE).
  Usual Notify(Args args) override;
  // The clients and the relation children: the servers a notice of this one
  // reaches, for the cycle checks of RegisterClient and SetRelation.
  void AppendListeners(std::vector<Object*>* out) const override;
  virtual int32_t SuspendNotification();
  virtual int32_t ResetNotification();
  // aRelationChildren itself.
  Usual Children() const { return Usual(aRelationChildren); }
  Usual dd_Clients() const { return Usual(aClients); }
  // Sent before the server writes its edits: passed on to every child.
  virtual void dd_NotifyBufferFlush();

  // ---- Orders (db_server_orders.cc) ----
  // Index files are STRINGs or FileSpecs; an order is NIL (the controlling
  // one), a number or a name, as the work area's order functions take them.
  // Failures are recorded (unknown order EG_NOORDER, missing file EG_OPEN).

  // Opens the index file `cIndexFile` (every order of it; the first becomes
  // controlling when none was) and goes to the top (a move). NIL closes the
  // open index files as ClearIndex.
  virtual bool SetIndex(const Usual& cIndexFile);
  // Closes the open index files (not a structural one): natural order.
  virtual bool ClearIndex(const Usual& uOrder, const Usual& cIndexFile);
  // Makes `uOrder` of `cIndexFile` controlling (NIL or 0: natural order);
  // does not move. Answers TRUE.
  virtual bool SetOrder(const Usual& uOrder, const Usual& cIndexFile);
  // Creates an order from the key expression text `cKeyExpr` (its block
  // `bKey` when given), unique when lUnique is TRUE, makes it controlling
  // and goes to the top (a move, NotifyFileChange).
  virtual bool CreateOrder(const Usual& cOrderName, const Usual& cIndexFile, const Usual& cKeyExpr, const Usual& bKey,
                           const Usual& lUnique);
  // Order information of kind nKind (DBOI_*, info_kinds.h) on uOrder of
  // cIndexFile; uValue, when not NIL, is the value to set where the kind
  // sets one. NIL after a recorded failure.
  virtual Usual OrderInfo(const Usual& nKind, const Usual& cIndexFile, const Usual& uOrder, const Usual& uValue);
  // The keys of the order inside its scopes, as navigation shows them.
  virtual Usual OrderKeyCount(const Usual& uOrder, const Usual& cIndexFile);
  // The current record's key position in the order.
  virtual Usual OrderKeyNo(const Usual& uOrder, const Usual& cIndexFile);
  // A move to the first key equal to uKey in the controlling order (a
  // shorter string: the first that begins with it), or with lSoftSeek
  // (NIL: SetSoftSeek()) to the next greater one, or with lLast TRUE to the
  // last match. Answers Found.
  virtual bool Seek(const Usual& uKey, const Usual& lSoftSeek, const Usual& lLast);
  // The problems the checker finds in the table and its open orders (an
  // array of texts, empty when sound); NIL after a recorded failure.
  virtual Usual OrdVerify();

  // ---- Relations (db_server_relations.cc) ----

  // SetRelation(oChild, uRelation, cRelation, lSelective): relates oChild,
  // after its consent, and positions it; uRelation a block, field names or
  // NIL with the text cRelation (relation_definition.h; with field names the third
  // parameter is lSelective). FALSE when the child refuses (nothing
  // recorded) or the relation is bad: no child server, a child above this
  // server, a relation of no form or whose text does not compile, a block
  // that fails on the current record (recorded; nothing kept).
  virtual bool SetRelation(const Usual& oChild, const Usual& uRelation, const Usual& cRelation,
                           const Usual& lSelective);
  // Ends every relation: each child is told NotifyClearRelation (with this
  // server as its description), the list is emptied and this server
  // notifies NotifyClearRelation. TRUE.
  virtual bool ClearRelation();
  // Drops `oChild` from the relations (a child leaving them).
  virtual void dd_ClearChildRelation(const Usual& oChild);
  // SetRelation with lSelective TRUE.
  virtual bool SetSelectiveRelation(const Usual& oChild, const Usual& uRelation, const Usual& cRelation);
  // The text of relation n (1-based) or of child server oChild; "" when none.
  virtual Usual Relation(const Usual& uRelation);
  // Makes this server the selective child of oParent, whose relation block
  // uRelation gives the value this server shows the records of. TRUE.
  virtual Usual dd_AcceptSelectiveRelation(const Usual& oParent, const Usual& uIgnored, const Usual& uRelation);
  // Positions every child for this server's current record (see above).
  void SyncChildren();
  // A DBServer child follows its parent `parent` to `value` (`atEnd`: the
  // parent is at end of file).
  virtual void FollowParent(const Object* parent, const Usual& value, bool atEnd);
  // A selective child scopes its order to its parent's value and seeks it
  // (on NotifyRelationChange from a parent that is no DBServer).
  void FollowSelection();

  // ---- Concurrency (db_server_concurrency.cc) ----

  Usual ConcurrencyControl() const { return Usual(nCCMode); }
  // Writes the held edits, releases the old mode's locks and takes the new
  // mode's (a number 0..4 or one of the symbols #CCNONE ... #CCFILE).
  // Answers the value; a bad value is recorded as an error (EG_ARG).
  virtual Usual SetConcurrencyControl(const Usual& uMode);
  // After a move: the locks of the mode (stable: the current record only;
  // repeatable: the current record too; file: the table). FALSE when a lock
  // is held by another process; with lRecord TRUE that is recorded as an
  // error (EG_LOCK).
  virtual bool dd_ProcessConcurrency(const Usual& lRecord);
  // The locks a mode takes when it is set (those of dd_ProcessConcurrency)
  // and releases when it ends.
  virtual bool dd_SetupLocks();
  virtual bool dd_ClearLocks();
  // Writes the held edits under a record lock (taking it when it is not
  // held, after dd_RLockVerify), then clears lCCPendingChanges. A failure
  // is recorded and keeps the edits held.
  virtual void dd_OptimisticFlush();
  // The same without taking a lock (the record or the file is locked).
  virtual void dd_OptimisticFlushNoLock();
  // Locks the current record and checks that it still holds the values it
  // had when the first edit was held; FALSE (lock released) otherwise.
  virtual bool dd_RLockVerify();
  // Drops the held edits.
  virtual void dd_InitRecordBuf();

  // The step before the record is left: dd_NotifyBufferFlush, then the held
  // edits are written. FALSE when they could not be (recorded).
  bool LeaveRecord();
  // Consent and LeaveRecord: the opening of every move.
  bool PrepareMove();

  static const ClassDescriptor& ClassInfo();

 protected:
  explicit DBServer(const ClassDescriptor& cls);

  static void RegisterCoreMessages(ClassDescriptor& c);
  static void RegisterErrorMessages(ClassDescriptor& c);
  static void RegisterNavigationMessages(ClassDescriptor& c);
  static void RegisterEditingMessages(ClassDescriptor& c);
  static void RegisterLocateMessages(ClassDescriptor& c);
  static void RegisterNotifyMessages(ClassDescriptor& c);
  static void RegisterConcurrencyMessages(ClassDescriptor& c);
  static void RegisterOrderMessages(ClassDescriptor& c);
  static void RegisterRelationMessages(ClassDescriptor& c);

 public:
  Usual Self() { return Usual(Ref<Object>(this)); }
  // Holds edits for the current record instead of writing them.
  bool HoldsEdits() const noexcept { return nCCMode == CCOPTIMISTIC && !lReadOnly; }
  // The edit held for field `pos` (NIL when none).
  const Usual* HeldValue(uint32_t pos) const noexcept;
  // Holds `value` for field `pos` of the current record.
  bool HoldEdit(uint32_t pos, const Usual& value);
  // A move of the work area: PrepareMove, `move` with the area selected,
  // dd_ProcessConcurrency, then Notify(code, description) when it all
  // succeeded. `move` answers the work area's result.
  template <class Move>
  bool Moved(Symbol operation, int code, const Usual* description, Move&& move);
  // Runs `change` on the current record under a record lock on a shared
  // table (taken and released here when not held already).
  template <class Change>
  bool WithRecordLock(Symbol operation, Change&& change);
  // Delete and Recall: `change` (VODBDelete or VODBRecall) on the current
  // record, notifying `notice`, or, with a FOR, WHILE or scope or `all`,
  // on every record of the scope, notifying NotifyFileChange.
  bool ChangeFlags(Symbol operation, bool (*change)(), int notice, const Usual& uFor, const Usual& uWhile,
                   const Usual& uScope, bool all);
  bool RecordLockedHere(uint32_t recNo);

 private:
  // The optimistic buffer: one slot per field (NIL: not assigned), the
  // record's values when the first edit was held, and its record number.
  std::vector<Usual> heldValues_;
  std::vector<Usual> heldOriginal_;
  uint32_t heldRecNo_ = 0;
  uint32_t stableRecNo_ = 0;  // the record stable mode locked, 0 when none
  bool fileLocked_ = false;   // FLock or file mode holds the table
  // The relations of this server: one per SetRelation, in order.
  struct ChildRelation {
    Usual child;
    Usual text;
    Usual block;
    bool selective = false;
  };
  std::vector<ChildRelation> relations_;
  // The parents this server is a child of (not owned: a parent removes
  // itself when the relation ends, and holds this server while it lasts).
  std::vector<DBServer*> parents_;
  // The parent of a selective relation (held until the relation ends) and
  // its block; the controlling order's scopes hold the parent's value.
  Usual selectionParent_ = Usual::NullObject();
  Usual selectionBlock_;
  // A closing child leaves its parents' relations.
  void LeaveParents();
  // Ends the selective relation: scopes cleared, parent dropped.
  void EndSelection();
  // Scopes the controlling order to `value`.
  void ScopeTo(const Usual& value);
  // Positions the child of one relation.
  void SyncRelation(const ChildRelation& relation, bool atEnd);
  // Removes this server from its DBServer children's parents.
  void DetachChildren() noexcept;
  static bool errorInProgress_;
};

// A new server: Init(cFile, lShare, lReadOnly, cDriver, aRDDs).
Ref<DBServer> NewDBServer(const Usual& cFile, const Usual& lShare = Usual(), const Usual& lReadOnly = Usual(),
                          const Usual& cDriver = Usual(), const Usual& aRDDs = Usual());

template <class Body>
Usual DBServer::Guarded(Symbol operation, const Usual& failure, Body&& body) {
  ClearError();
  Usual result;
  Usual recovered;
  Ref<Object> keep(this);  // a client may drop the caller's last reference to the server
  if (Recover([&] { result = body(); }, &recovered)) return result;
  RecordError(recovered, operation);
  return failure;
}

}  // namespace qds
