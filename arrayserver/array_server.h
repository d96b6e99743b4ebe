// qArrayServer: a data server whose table lives in memory.
//
// The table is an array of records (aData), each record an array with one
// value per field in field order, described by a structure array of rows
// {name, type letter, length, decimals[, caption]}. The server does not copy
// the data array it is given: records it edits or appends are the caller's
// records too. It answers the messages of a table server: field access with
// optional fixed-width normalisation (nFieldMode 1), navigation honouring
// deleted records and a filter, a record buffer committed before every move,
// client notifications with veto, named properties and error recording.
//
// Error protocol. Operations that move the record pointer or run user code
// are guarded (Guarded below): they clear lErrorFlag, run inside a recover
// region, and when an error is raised there they record it
// (dd_CreateErrorInfo), hand it to Error (which passes it once to the first
// client that has an Error method) and return their failure value. Nothing
// is thrown to their caller; lErrorFlag and ErrInfo tell an error from an
// ordinary refusal. Field access and properties are not guarded: host errors
// raised inside them reach the caller.
//
// Every message is a C++ member function, virtual where the server sends it
// to itself, and is registered under its message name (workers keep their
// "__" prefix: dd_CreateErrorInfo answers __CreateErrorInfo), so a subclass
// overrides a message for C++ and late-bound callers at once. Fields are also
// reachable by name: Server:NAME reads and Server:NAME := v writes the field
// (NoIVarGet/NoIVarPut), and a bare NAME inside a block whose first parameter
// is the server reads it (FieldProvider).
//
// The implementation is split by concern: array_server_core.cc (construction,
// structure, data, fields, records, close, destruction),
// array_server_errors.cc (error protocol, properties, Info, FieldValidate),
// array_server_navigation.cc, array_server_notify.cc (Notify, suspension),
// array_server_relations.cc, array_server_editing.cc (Commit),
// array_server_orders.cc (the order operations the others call) and
// array_server_export.cc (copies to files and tables, GetLookupTable).
//
// Class symbol QARRAYSERVER.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "arrayserver/order.h"
#include "host/framework/data_server.h"
#include "host/runtime/error.h"
#include "host/runtime/usual.h"

namespace qds {

class qArrayServer : public DataServer {
 public:
  qArrayServer() : qArrayServer(ClassInfo()) {}
  ~qArrayServer() override;

  // ---- Data model (the members other files of the server and tests use) ----
  std::vector<uint8_t> aDeleted;  // deletion flag per record; length nLastRec while data is attached
  Ref<Array> aData;               // the attached records; null while no data is attached
  Ref<Array> aBlankRecord;        // DefaultValue of each field: the phantom record, the template of new records
  Ref<Array> aBuffer;             // edited copy of the current record, or null
  bool lBufferChanged = false;    // aBuffer holds edits not yet committed
  uint32_t nRecNo = 0;            // current record; nLastRec + 1 is the phantom record
  uint32_t nLastRec = 0;          // number of records, deleted ones included
  bool lEof = false;              // on the phantom record
  bool lBof = false;              // a backward move ran past the first visible record, or none is visible
  bool lReadOnly = false;
  bool lAnsi = true;
  int32_t nDeletedScope = 0;  // 0: SetDeleted(); 1: deleted records visible; other: hidden
  int32_t nFieldMode = 0;     // 1: values normalised like fixed-width table fields
  uint32_t nOrder = 0;        // current order, 0 = natural order
  uint32_t nOrderCount = 0;
  Ref<Array> aOrders;         // order descriptors (order.h), element n is order n
  Usual cFilter = Usual("");  // filter expression text
  Usual uFilterBlock;         // the filter; empty means none
  Ref<Array> aFilterArgs;     // the five extra arguments of the filter, or null
  Ref<Array> aRelations;      // child relations {oChild, cText, bBlock, lCloseChild}
  uint32_t nRelationCount = 0;
  bool lErrorFlag = false;                 // the last guarded operation recorded an error
  Usual oErrInfo;                          // the last recorded error
  uint32_t nSuspendNotification = 0;       // clients hear nothing while this is not 0
  Usual oSelection = Usual::NullObject();  // the selection while this server is a selective child
  Ref<Array> aProperties;                  // named properties, pairs {key, value}

  // ---- Construction, structure, data (array_server_core.cc) ----

  // Init(aStruct, aNewData, uDeletedScope, uFieldMode): resets the framework
  // members, takes the deleted scope and field mode when they are LONGs (0
  // otherwise; a FLOAT counts as absent), names the server after its class,
  // and when aStruct is an array assigns it as the structure and attaches
  // aNewData with Use. Registers the server for Axit. Returns the server.
  Usual Init(Args args) override;

  // DbStruct assign: builds one FieldSpec and DataField per row, the blank
  // record and the field index; discards the record buffer. Data, deleted
  // flags, orders and position are left alone. A value that is not an
  // array, or a row that is not one, raises an argument error and changes
  // nothing. Returns aStruct.
  virtual Usual DbStruct(const Usual& aStruct);
  // DbStruct access: a new array of rows {name, type, length, decimals}.
  virtual Usual DbStruct();
  // The attached data array itself (null array when none).
  Usual Data() const { return Usual(aData); }

  // Attaches a data array: a non-empty array is shared with the caller, NIL
  // or an empty array gives the server an empty array of its own. With data
  // attached already, asks the clients first (FALSE on a veto, nothing
  // changed) and commits. Drops all orders, goes to the top and notifies
  // NotifyFileChange. A value that is neither empty nor an array raises an
  // argument error and answers FALSE.
  virtual bool Use(const Usual& aNewData);
  bool Used() const noexcept { return static_cast<bool>(aData); }

  // ---- Fields (array_server_core.cc) ----

  // Position of a field: a number 1..nFieldCount itself, a SYMBOL or STRING
  // (any case) the first field of that name; 0 for anything else.
  virtual int32_t FieldPos(const Usual& uField);
  // The current value of the field, normalised by type (typed empty values
  // for NIL, blanks to Length in field mode 1, FLOATs carrying the field's
  // width for "N" fields with decimals, "C" values cut to Length); NIL for a
  // missing field.
  virtual Usual FieldGet(const Usual& uField);
  // Writes a normalised value into the record buffer and brings the orders
  // up to date; does nothing on a read-only server, a missing field, or a
  // value FieldValidate refuses. Always answers uValue as passed.
  virtual Usual FieldPut(const Usual& uField, const Usual& uValue);
  // The raw current value passed to the field's FieldSpec:Transform; NIL for
  // a missing field.
  virtual Usual FieldGetFormatted(const Usual& uField);
  // DBS_NAME name, DBS_TYPE type, DBS_LEN length, DBS_DEC decimals, DBS_ALIAS
  // caption (info_kinds.h); NIL otherwise.
  virtual Usual FieldInfo(const Usual& nInfoType, const Usual& uField, const Usual& uIgnored);
  virtual Usual FieldSym(const Usual& uField);         // NameSym, or the null symbol
  virtual Usual FieldSpec(const Usual& uField);        // the FieldSpec, or the null object
  virtual Usual FieldHyperLabel(const Usual& uField);  // the DataField's HyperLabel, or the null object
  // "" for "C" and "M", LONG 0 for "N", the empty date, FALSE; NIL otherwise.
  virtual Usual DefaultValue(const Usual& uField);

  // ---- Records (array_server_core.cc) ----

  // TRUE when every field's current value is `==` its blank-record value.
  virtual bool IsRecordEmpty();
  // A copy of the top level of the current values.
  virtual Usual RecordGet();
  // Copies aRecord's values (no normalisation, no validation) into the
  // buffer, one NotifyFieldChange each; orders follow unless lUpdateOrders
  // is FALSE. FALSE on a read-only server, else TRUE.
  virtual bool RecordPut(const Usual& aRecord, const Usual& lUpdateOrders);
  bool IsAnsi() const noexcept { return lAnsi; }

  // Commits, notifies NotifyClose, ends a selective relation and the child
  // relations, detaches the data. Structure, filter, properties and error
  // state stay. Answers TRUE.
  virtual bool Close();
  // Releases every member without committing or notifying; closes the
  // children whose relation says so. Withdraws the Axit registration unless
  // the collector is running.
  virtual void Destruct();
  void Axit() { Destruct(); }

  // Server:NAME and Server:NAME := value for field names. A name that is no
  // field raises "No exported variable".
  virtual Usual NoIVarGet(const Usual& symName);
  virtual Usual NoIVarPut(const Usual& symName, const Usual& uValue);

  // The current values: the buffer while it holds edits, else the blank
  // record at end of file or without data, else the stored record. May be
  // null (after Destruct).
  Array* CurrentValues() const noexcept;
  // FieldGet for a position known to be 1..nFieldCount; allocates nothing
  // when the value needs no normalisation.
  Usual FieldGetPos(uint32_t pos);
  // The first field named `name`, 0 if none (an index built by DbStruct).
  uint32_t FieldIndexOf(Symbol name) const noexcept;

  // FieldProvider: bare field names inside blocks given the server.
  uint32_t FieldPosOf(Symbol name) override { return FieldIndexOf(name); }
  Usual FieldGetAt(uint32_t pos) override;
  void FieldPutAt(uint32_t pos, const Usual& value) override;
  // Server:NAME is a direct read of the field NAME on a server of this very
  // class whose class tables leave it to NoIVarGet; the stamp holds until the
  // structure or the class tables change.
  bool DirectFieldRead(Symbol name, uint32_t* pos, uint64_t* stamp) override;
  uint64_t FieldStamp() const noexcept override;

  // ---- Errors, properties, info (array_server_errors.cc) ----

  // Records an error: sets lErrorFlag and oErrInfo and builds uStatusLabel
  // from the server's class and name, the error's codes and cMessage.
  // Returns the server.
  virtual Usual dd_CreateErrorInfo(const Usual& oError, const Usual& cMessage);
  // A new Error for the library's own failures, MethodSelf the server.
  virtual Usual dd_CreateErrorObject(const Usual& symFunc, const Usual& symCallFunc, const Usual& uDetail);
  // The error handler: fills SubSystem, FuncSym and MethodSelf and hands the
  // error to the first client that has an Error method. One class-wide
  // guard drops errors raised while any array server's Error runs. Returns
  // the server.
  virtual Usual Error(const Usual& oError, const Usual& symMethod);
  // oErrInfo while lErrorFlag is set, else the null object.
  Usual ErrInfo() const { return lErrorFlag ? oErrInfo : Usual::NullObject(); }

  virtual Usual PropertyGet(const Usual& symProperty, const Usual& uDefault);
  virtual bool PropertyPut(const Usual& symProperty, const Usual& uValue);
  virtual bool PropertyDelete(const Usual& symProperty);
  virtual bool PropertyExist(const Usual& symProperty);
  // DBI_ISANSI IsAnsi, DBI_BOF lBof, DBI_EOF lEof, DBI_DBFILTER Filter,
  // DBI_FCOUNT FCount (info_kinds.h); NIL otherwise.
  virtual Usual Info(const Usual& nInfo);
  // FALSE for a missing field; TRUE for an array in a memo field; otherwise
  // the framework's check against the FieldSpec.
  bool FieldValidate(const Usual& uField, const Usual& uValue) override;

  // Runs `body` as a guarded operation named `operation` (see above): the
  // body's result, or `failure` after an error was recorded and reported.
  template <class Body>
  Usual Guarded(Symbol operation, const Usual& failure, Body&& body);
  // The error hand-off of a guarded operation: dd_CreateErrorInfo, then Error.
  void ReportError(const Usual& oError, Symbol operation);

  // ---- Navigation (array_server_navigation.cc) ----

  // Guarded: consent, commit, dd_GoTop, NotifyGoTop. FALSE on a veto or an
  // error; TRUE otherwise, also when no record is visible (test EoF).
  virtual bool GoTop();
  virtual bool GoBottom();
  // Moves by nRecords visible records (NIL: 1).
  virtual bool Skip(const Usual& nRecords);
  // Any existing record (in an order: one with a key); FALSE otherwise.
  virtual bool GoTo(const Usual& nRecord);
  // RecNo assign: sends GoTo; answers nRecord.
  virtual Usual SetRecNo(const Usual& nRecord);
  // nLastRec; for a selective child the number of keys equal to the
  // selection's value.
  virtual int32_t RecCount();
  // Workers: move without consent or notification. dd_GoTop/dd_GoBottom/
  // dd_Skip always answer TRUE; dd_GoTo answers whether the record exists.
  virtual bool dd_GoTop();
  virtual bool dd_GoBottom();
  virtual bool dd_Skip(const Usual& nRecords);
  virtual bool dd_GoTo(const Usual& nRecord);
  virtual bool BoF();
  virtual bool EoF();
  int32_t RecNo() const noexcept { return static_cast<int32_t>(nRecNo); }
  int32_t LastRec() const noexcept { return static_cast<int32_t>(nLastRec); }
  // FALSE at end of file, else the current record's deletion flag.
  virtual bool Deleted();
  // Whether deleted records are visible: nDeletedScope 1 TRUE, other non-zero
  // FALSE, 0 the opposite of SetDeleted().
  virtual bool IsDeletedInScope();
  int32_t DeletedScope() const noexcept { return nDeletedScope; }
  // Stores a different scope and notifies NotifyFileChange; no move.
  virtual Usual DeletedScope(const Usual& nScope);
  const Usual& Filter() const noexcept { return cFilter; }

  // Whether record `recNo` is flagged deleted (FALSE outside the table).
  bool IsDeletedRecord(uint32_t recNo) const noexcept;
  // TRUE when no filter is set or it answers TRUE for the current record.
  bool FilterPasses();
  bool HasFilter() const noexcept { return !IsEmpty(uFilterBlock); }

  // ---- Notifications (array_server_notify.cc) ----

  using DataServer::Notify;
  // The dispatcher: relation upkeep, consent from clients and children,
  // clients told unless notifications are suspended.
  Usual Notify(Args args) override;
  // Suspension nests; the counter does not go below 0. Both pass the call
  // on to every child and answer the new count.
  virtual int32_t SuspendNotification();
  virtual int32_t ResetNotification();
  int32_t SuspendNotificationCount() const noexcept { return static_cast<int32_t>(nSuspendNotification); }
  // Tells every client Notify(args) unless notifications are suspended.
  void TellClientsNow(Args args);
  // The clients, then the children of the relations: both hear of this
  // server's notices.
  void AppendListeners(std::vector<Object*>* out) const override;

  // ---- Relations (array_server_relations.cc) ----

  // This server as the child of a parent of another class: what the parent
  // sends it after each of its moves, SuspendNotification, Seek(key) and
  // ResetNotification, then Notify(NotifyRelationChange). A server whose
  // notices reach nobody (no clients, children or selection) is only sought.
  void FollowParentKey(const Usual& key);
  void HearRelationChange();

  // SYNCHRONIZE (or empty): positions every child in use on this record;
  // NOTIFYRELATIONCHANGE: sends it Notify(NotifyRelationChange). TRUE.
  virtual Usual dd_UpdateRelations(const Usual& uMode);
  // Removes one relation (number or child server) or, with NIL, all: asks
  // for consent and commits first; tells each child removed
  // NotifyClearRelation (and Close when its relation says so; with NIL only
  // children in use), then this server. FALSE on a veto or for a number or
  // server that names no relation.
  virtual bool ClearRelation(const Usual& uRelation);
  // The non-empty children, in relation order, in a new array.
  virtual Usual Children();
  // Relates oChild to this server. uRelation is the value the child seeks:
  // a block or object (text cRelation, or a qCodeBlock's EXPRESSION), or,
  // when empty, the text cRelation; any other value is a field name or an
  // array of names, joined as "Server:A+Server:B", and the parameters after
  // it move up one (cRelation is then lCloseChild and lCloseChild
  // lSelective). Asks the child's consent (FALSE, nothing stored, unless
  // it answers TRUE), stores the relation, seeks the child, makes it a
  // selective child when lSelective is TRUE, and tells it
  // NotifyRelationChange. Bad relation values raise EG_ARG and answer FALSE.
  virtual bool SetRelation(const Usual& oChild, const Usual& uRelation, const Usual& cRelation,
                           const Usual& lCloseChild, const Usual& lSelective);
  // SetRelation with lSelective TRUE (for a field list: with lCloseChild in
  // the shifted place).
  virtual bool SetSelectiveRelation(const Usual& oChild, const Usual& uRelation, const Usual& cRelation,
                                    const Usual& lCloseChild);
  // The text of the relation given by number or by child; "" when none.
  virtual Usual Relation(const Usual& uRelation);
  // Makes this server the selective child of oParent: a new qDSSelection over
  // the current order's key (its text, else its block) and uRelation.
  virtual Usual dd_AcceptSelectiveRelation(const Usual& oParent, const Usual& uIgnored, const Usual& uRelation);
  // Answers a host table-server parent's buffer flush; nothing to do.
  virtual Usual dd_NotifyBufferFlush();

  // ---- Editing (array_server_editing.cc) ----
  //
  // Append, Pack and Zap ask the clients first (FALSE on a veto, nothing
  // changed) and commit; Delete drops the buffer of a record it removes.
  // Key upkeep failures are recorded by the order methods; the operation
  // still completes, answers FALSE and leaves lErrorFlag set.

  // A blank record at the end, or inserted at nPosition (1..nLastRec; the
  // later records and their keys move up one, NotifyFileChange follows
  // NotifyAppend). The new record is current. FALSE without data attached
  // or with 268435455 records; a non-numeric position raises an argument
  // error and answers FALSE.
  virtual bool Append(const Usual& nPosition);
  // Flags the current record (lRemove FALSE) or removes it (TRUE: later
  // records and keys move down one). NIL removes exactly when deleted
  // records are permanently out of scope (nDeletedScope not 0 or 1). FALSE
  // at end of file or when read-only.
  virtual bool Delete(const Usual& lRemove);
  virtual bool Recall();     // clears the current record's flag; FALSE at end of file or read-only
  virtual bool RecallAll();  // clears every flag; FALSE when read-only
  // Removes every flagged record, renumbering the rest and their keys. The
  // record number stays (cut to nLastRec). FALSE when read-only or vetoed.
  virtual bool Pack();
  // Removes every record; the orders stay with empty key lists. The server
  // takes an empty array of its own; the caller's array keeps its records.
  virtual bool Zap();
  // Writes the buffer into the stored record (on the phantom record: drops
  // the keys its edits added) and drops the buffer. TRUE.
  virtual bool Commit();
  // Drops the buffer without writing; the record's keys return to those of
  // the stored values. TRUE when nothing was buffered.
  virtual bool Refresh();
  // {{nRecNo, lBof, lEof}, {child, child snapshot}...} for every child.
  virtual Usual RecordSave();
  // Back to a RecordSave snapshot, children included; FALSE when the saved
  // record no longer exists (the children are then left alone). A value that
  // is no snapshot raises an argument error and answers FALSE.
  virtual bool RecordRestore(const Usual& aSnapshot);
  // Gives a RecordSave snapshot up without returning to it: the children
  // that answer RecordRelease give up theirs (the server keeps no count of
  // its own). TRUE.
  virtual bool RecordRelease(const Usual& aSnapshot);
  // Nothing to lock in memory: always TRUE.
  virtual bool FLock();
  virtual bool RLock(const Usual& uRecord);
  virtual bool RLockVerify();
  virtual bool Unlock();
  bool ReadOnly() const noexcept { return lReadOnly; }
  Usual ReadOnly(const Usual& value);

  // ---- Orders (array_server_orders.cc) ----

  // Orders are sorted key lists over the records, built from a key
  // expression with an optional FOR condition, descending or not, with a
  // name and a top and bottom scope. Order parameters are order numbers;
  // NIL or 0 means the current order where a method says so. CreateOrder,
  // OrderInfo, OrderKeyAdd, OrderKeyDel and OrderScope are guarded.

  // Builds and appends an order (uKey: text, block, qCodeBlock or object;
  // uFor likewise; uWhile ends the scan; uEvalBlock runs every nEvery
  // records and stops the scan unless it answers TRUE). The first order
  // becomes current. Texts that do not compile raise to the caller before
  // anything changes. FALSE without a key, on a veto or an error.
  virtual bool CreateOrder(const Usual& uKey, const Usual& uFor, const Usual& uWhile, const Usual& lDescending,
                           const Usual& uEvalBlock, const Usual& nEvery);
  // Removes order uOrder (0: the current one; order 1 becomes current) or,
  // with NIL, every order (the record pointer stays).
  virtual bool ClearOrder(const Usual& uOrder);
  // Makes order uOrder (0..nOrderCount) current; goes to the top when the
  // record has no key in it.
  virtual bool SetOrder(const Usual& uOrder);
  virtual int32_t IndexOrd();
  virtual Usual IndexKey(const Usual& uOrder);
  // OrderInfo(nKind, oIndexFile, uOrder, uValue): the order-info dispatcher
  // over the DBOI_ kinds of info_kinds.h.
  virtual Usual OrderInfo(Args args);
  virtual Usual OrderKeyCount(const Usual& uOrder);
  // Key position of the current record in uOrder (method and access).
  virtual Usual OrderKeyNo(const Usual& uOrder);
  // OrderKeyNo assign: moves to that key position of the current order.
  virtual Usual SetOrderKeyNo(const Usual& nKeyNo);
  virtual Usual OrderKeyVal();
  // Moves to key position nKeyNo; below 1 to beginning, beyond the count to
  // end of file. FALSE in natural order or on a veto.
  virtual bool OrderKeyGoTo(const Usual& nKeyNo);
  // Position of record nRecNo's entry in order nOrder, 0 when none.
  virtual int32_t OrderKeyNoToRecord(const Usual& nOrder, const Usual& nRecNo);
  // OrderKeyAdd(nOrder, uKey, nRecNo, lShift) / OrderKeyDel(nOrder, nRecNo,
  // lShift): key upkeep for record nRecNo; lShift renumbers the records
  // from nRecNo on (an inserted / a removed record). OrderKeyAdd answers
  // FALSE without an error when the FOR condition leaves the record out.
  virtual bool OrderKeyAdd(Args args);
  virtual bool OrderKeyDel(Args args);
  // The same for an order number (0 or beyond nOrderCount: no order) and a
  // record number (0: none), the form the editing operations use.
  bool AddKeyEntry(uint32_t order, const Usual& key, uint32_t recNo, bool shift);
  bool DeleteKeyEntry(uint32_t order, uint32_t recNo, bool shift);
  bool AddKeyEntry(const Order& order, const Usual& key, uint32_t recNo, bool shift);
  bool DeleteKeyEntry(const Order& order, uint32_t recNo, bool shift);
  // OrderScope(nScope, uValue): 0 top, 1 bottom; one parameter clears, two
  // set. Answers the previous value.
  virtual Usual OrderScope(Args args);
  virtual Usual ClearOrderScope();
  virtual Usual OrderTopScope();
  virtual Usual SetOrderTopScope(const Usual& uValue);
  virtual Usual OrderBottomScope();
  virtual Usual SetOrderBottomScope(const Usual& uValue);
  // The view of order n (1..nOrderCount); an invalid view otherwise.
  Order OrderAt(uint32_t n) const;
  Order CurrentOrder() const { return OrderAt(nOrder); }
  // OrderInfo's scope setting (DBOI_SCOPETOP, DBOI_SCOPEBOTTOM): consent, commit, store, top.
  void SetScope(const Order& order, bool top, const Usual& value);
  // OrderInfo's key count (DBOI_KEYCOUNT) of a valid order.
  Usual KeyCountOf(const Order& order);
  // The key of the current record in order `order` (DBOI_KEYVAL).
  Usual OrderKeyValue(uint32_t order);
  Usual OrderKeyValue(const Order& order);
  // The current record's key in the current order before a field write:
  // the key its entry holds (every write brings the entries up to date),
  // computed only for a record without an entry. Precondition: nOrder != 0.
  Usual KeyBeforeWrite();
  // Field writes' order upkeep: every order gets the record's new key; when
  // the current order's key changed from `oldKey`, its cached key position
  // follows.
  void UpdateOrderKeys(const Usual& oldKey);

  // ---- Seek, locate, filter, evaluation (array_server_seek.cc) ----

  // Guarded: consent, commit, dd_Seek, selection check, NotifyRecordChange.
  virtual bool Seek(const Usual& uKey, const Usual& lSoftSeek, const Usual& lLast);
  // The key search in the current order: the first visible key equal (`=`)
  // to uKey, with lLast the last one of that run; lSoftSeek (NIL:
  // SetSoftSeek()) stays on the first key past it. FALSE in natural order.
  virtual bool dd_Seek(const Usual& uKey, const Usual& lSoftSeek, const Usual& lLast);
  virtual bool Locate(const Usual& uFor, const Usual& uWhile, const Usual& uScope);
  virtual bool dd_Locate(const Usual& uFor, const Usual& uWhile, const Usual& uScope);
  // Installs a filter (text, block, qCodeBlock or object, in either of the
  // first two parameters) with five extra arguments and goes to the top.
  virtual bool SetFilter(Args args);
  virtual bool ClearFilter();
  // Filter assign: SetFilter(value); answers value.
  virtual Usual SetFilterText(const Usual& uFilter);
  // Eval message (the C++ name avoids the block function Eval): runs
  // uBlock over the records in range and restores the position.
  virtual bool EvalRecords(const Usual& uBlock, const Usual& uFor, const Usual& uWhile, const Usual& uScope);
  virtual bool dd_Eval(Args args);

  // ---- Export (array_server_export.cc) ----
  //
  // The copies leave the server as they found it: notifications suspended,
  // the position saved with RecordSave and restored with RecordRestore. They
  // are guarded (errors recorded and reported with COPYTOFILE or
  // COPYSTRUCTURE, answer FALSE); a file that cannot be created or a table
  // that cannot be opened gives FALSE without an error. aFieldList elements
  // are field numbers, names (STRING or SYMBOL) or DataFields; others and
  // unknown names are passed over; NIL is every field. Text files take the
  // "C", "D", "L" and "N" fields, tables "M" fields too. uFor and uWhile are
  // blocks or texts compiled as {|Server| text}; uScope NIL or FALSE copies
  // from the top, TRUE from the current record to the end, a number that
  // many records from the current one (a negative one does not limit).

  // Fixed-width lines: values converted by type and padded to their
  // field's width, one "\r\n"-ended line per record.
  virtual bool CopySDF(const Usual& uTarget, const Usual& aFieldList, const Usual& uFor, const Usual& uWhile,
                       const Usual& uScope);
  // Delimited lines: cDelimiter (not a STRING: ",") between the values,
  // character values trimmed and in double quotes.
  virtual bool CopyDelimited(const Usual& uTarget, const Usual& cDelimiter, const Usual& aFieldList, const Usual& uFor,
                             const Usual& uWhile, const Usual& uScope);
  // Appends the records, deleted flags included, to a table: uTarget an open
  // DBServer (it stays open), else a file name or FileSpec for a new table
  // made by CopyStructure and opened as a DBServer for the copy.
  virtual bool CopyDB(const Usual& uTarget, const Usual& aFieldList, const Usual& uFor, const Usual& uWhile,
                      const Usual& uScope, const Usual& cDriver, const Usual& aRDDs);
  // The worker: symFormat #SDF, #DELIMITED or #DBF (any other symbol creates
  // the file and writes nothing); symQuote #NONE, #SIMPLE ("'") or #DOUBLE
  // ('"') quotes character values of the delimited format. A Skip that fails
  // ends the copy: with FALSE when it recorded an error (which Skip reports).
  // A text line the device does not take raises EG_WRITE.
  virtual bool CopyToFile(const Usual& uTarget, const Usual& aFieldList, const Usual& uFor, const Usual& uWhile,
                          const Usual& uScope, const Usual& symFormat, const Usual& cDelimiter, const Usual& symQuote,
                          const Usual& cDriver, const Usual& aRDDs);
  // Creates an empty table (".DBF" added to a name without extension, the
  // default driver for NIL) with the fields TargetStructure gives, and
  // leaves no work area open and the selection as it was. aRDDs is not used
  // by this system's drivers.
  virtual bool CopyStructure(const Usual& uTarget, const Usual& aFieldList, const Usual& cDriver, const Usual& aRDDs);
  // {FieldGet(uField1), FieldGet(uField2)} (NIL: fields 1 and 2) of at most
  // nMax records (not numeric: 100; at most 32767; 0: no limit) from the
  // current one, or from the record Seek(uSeekValue) finds. Moves the
  // record pointer to the last record visited and notifies
  // NotifyRecordChange. Empty on a veto or a failed seek. An error while
  // the records are visited is __Eval's to record and report.
  virtual Usual GetLookupTable(const Usual& nMax, const Usual& uField1, const Usual& uField2, const Usual& uSeekValue);
  // CopyStructure's table structure: {name, type, length, decimals} for the
  // "C", "D", "L", "M" and "N" fields of aFieldList (NIL: all), names cut to
  // 10 characters, trimmed, upper-cased, characters other than letters and
  // digits made "_", and a repeated name cut to 7 with "_01" to "_99"
  // appended. Raises the library's own error (CONVERTFIELDNAME) when all 99
  // are taken.
  Usual TargetStructure(const Usual& aFieldList);

  static const ClassDescriptor& ClassInfo();

 protected:
  explicit qArrayServer(const ClassDescriptor& cls);

  // Class-table registration, one per concern file.
  static void RegisterCoreMessages(ClassDescriptor& c);
  static void RegisterErrorMessages(ClassDescriptor& c);
  static void RegisterNavigationMessages(ClassDescriptor& c);
  static void RegisterNotifyMessages(ClassDescriptor& c);
  static void RegisterRelationMessages(ClassDescriptor& c);
  static void RegisterEditingMessages(ClassDescriptor& c);
  static void RegisterOrderMessages(ClassDescriptor& c);
  static void RegisterSeekMessages(ClassDescriptor& c);
  static void RegisterExportMessages(ClassDescriptor& c);

 private:
  // What the server reads from each field's FieldSpec on every access,
  // cached by DbStruct (FieldSpecs do not change after Init).
  struct FieldCache {
    char type = 0;
    int32_t length = 0;
    int32_t decimals = 0;
    Symbol name;
  };

  void RecheckVisible(int direction);
  void GoEof();
  void GoTopOfFile();
  // Notify(NotifyIntentToMove) as a movement or an append sends it, and the
  // notice after a move or change; for an alone server, whose Notify only
  // counts the call, without the call.
  bool ConsentToMove();
  void NotifyMoved(int code, const Usual* description = nullptr);
  // Whether a move runs no code of the program's and raises no error: an
  // alone server without filter and without a scope to compare keys with.
  // Such a move needs no recover region.
  bool MovesWithoutErrors();
  Usual Self() { return Usual(Ref<Object>(this)); }
  Array* StoredRecord(uint32_t recNo) const noexcept;
  Usual NormaliseForWrite(uint32_t pos, const Usual& uValue) const;
  // aBuffer := a deep copy of the current values (the blank record at end of
  // file), reusing the array a commit dropped when nobody else holds it.
  void StartBuffer();
  // aBuffer := null, keeping its array, emptied, for the next StartBuffer.
  void DropBuffer();
  // Editing's order upkeep (array_server_editing.cc).
  void CacheKeyPosition(uint32_t order, int32_t position);
  void EmptyOrderKeys();
  bool PackOrderKeys();
  void BuildFieldIndex();

  std::vector<FieldCache> fields_;
  // Name lookup for wide structures; narrow ones scan fields_.
  std::unordered_map<uint32_t, uint32_t> fieldIndex_;
  Ref<Array> spareBuffer_;  // the last buffer's array, empty, for StartBuffer
  // The stamp of the direct reads handed out for fields_ under the class
  // tables of stampGeneration_; 0 from a new structure until DirectFieldRead
  // draws the next.
  uint64_t fieldStamp_ = 0;
  uint64_t stampGeneration_ = 0;

  // Relation upkeep (array_server_relations.cc). A movement syncs the
  // children twice for the same record (in the worker and in Notify); the
  // second sync of an array-server child is skipped when the memo shows
  // that nothing the seek depends on has changed since the first.
  struct SyncMemo {
    const Array* descriptor = nullptr;  // the relation synced; nullptr: no memo
    uint64_t generation = 0;            // this server's notifyGeneration_ then
    uint32_t recNo = 0;
    bool phantom = false;
    uint64_t childGeneration = 0;
    uint32_t childRecNo = 0;
    uint32_t childOrder = 0;
    int64_t childKeyPosition = 0;
    size_t childKeyCount = 0;
    bool childEof = false;
    bool childBof = false;
    uint8_t settings = 0;  // SetDeleted, SetExact, SetSoftSeek
  };
  // A server of this very class: none of its members is overridden.
  bool IsPlainClass() const noexcept { return &Class() == &ClassInfo(); }
  bool HasSelection() const noexcept {
    return oSelection.IsObject() ? oSelection.AsObject() != nullptr : !IsEmpty(oSelection);
  }
  bool HasChildren() const noexcept { return aRelations && aRelations->Size() != 0; }
  // A server of this very class with no clients, no children and no
  // selection: its notices reach nobody.
  bool IsAlone() const noexcept {
    return IsPlainClass() && !(aClients && aClients->Size() != 0) && !HasChildren() && !HasSelection();
  }
  // Keeps an alone array-server child on `key`: what its Seek does, without
  // the notices nobody hears.
  void SeekAloneChild(qArrayServer& child, const Usual& key);
  bool SyncStillValid(size_t relation, const Array* descriptor, const qArrayServer& child);
  void RememberSync(size_t relation, const Array* descriptor, const qArrayServer& child);
  // The SYNCHRONIZE walk of dd_UpdateRelations, and one relation of it
  // (`descriptor` is element `relation` of the walk's list).
  void SyncChildren();
  void SyncRelation(size_t relation, const Usual& descriptor, bool phantom);
  // Syncs one relation when that runs no code of the program's and cannot
  // fail (see the file); FALSE, with nothing done, when it might.
  bool SyncQuietly(size_t relation, const Usual& descriptor, bool phantom);
  // The value a relation block gives for this record when the block is one
  // SetRelation compiled from field names and the fields can be read
  // directly, as the block reads them; FALSE (no value) otherwise.
  bool FieldListValue(const Usual& block, Usual* value, bool* quiet);
  // The NOTIFYRELATIONCHANGE walk of dd_UpdateRelations.
  void TellChildrenRelationChange();
  // Whether the last sync of the worker left every child where Notify's
  // sync for this record would put it, with nothing run since.
  bool QuietSyncHolds() const noexcept;

  std::vector<SyncMemo> syncMemo_;
  uint64_t notifyGeneration_ = 0;  // counts Notify calls: a change of the server's state notifies
  bool notifySync_ = false;        // the sync running is Notify's, after the worker's
  // Set by Skip just before its closing Notify when the worker's last sync
  // holds (QuietSyncHolds): that Notify does not sync again.
  bool skipNotifySync_ = false;
  // Set by Skip while its worker runs when nothing but the worker runs
  // before the closing Notify: quiet syncs then need no SyncMemo.
  bool quietWindow_ = false;
  // Set when a field of the record was read (FieldGetPos); Skip(1) in key
  // order then reads ahead for the next records, a walk that reads nothing
  // pays nothing for it.
  bool fieldRead_ = false;
  // A worker's sync that ran no code of the program's and left every child
  // in use on this record, at notifyGeneration_ `generation`.
  struct QuietSync {
    bool valid = false;
    uint64_t generation = 0;
    uint32_t recNo = 0;
    bool phantom = false;
  } quietSync_;
  // The blocks SetRelation compiled from a list of field names, with those
  // names: their value is read from the fields without evaluating them.
  struct FieldListBlock {
    Usual block;
    std::vector<Symbol> names;
  };
  std::vector<FieldListBlock> fieldListBlocks_;

  static bool errorInProgress_;
};

// A new server: Init(aStruct, aData, uDeletedScope, uFieldMode).
Ref<qArrayServer> NewArrayServer(const Usual& aStruct = Usual(), const Usual& aData = Usual(),
                                 const Usual& uDeletedScope = Usual(), const Usual& uFieldMode = Usual());

template <class Body>
Usual qArrayServer::Guarded(Symbol operation, const Usual& failure, Body&& body) {
  lErrorFlag = false;
  Usual result;
  Usual recovered;
  Ref<Object> keep(this);  // the body may drop the caller's last reference to the server
  if (Recover([&] { result = body(); }, &recovered)) return result;
  ReportError(recovered, operation);
  return failure;
}

}  // namespace qds
