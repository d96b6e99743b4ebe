* qDBServer's record buffer: edits kept until the record is left, values
* as the fields keep them, a virtual appended record and its discarding,
* snapshots that hold the write back, Refresh, a lock held elsewhere, and
* the state RecordInfo reports.
DbCreate("stock", {{"ITEM", "C", 6, 0}, {"QTY", "N", 5, 0}, {"PRICE", "N", 8, 2}})
t := DBServer{"stock"}
AEval({{"nail", 100, 0.05}, {"screw", 250, 0.08}, {"bolt", 40, 0.5}}, {|a| t:Append(), t:ITEM := a[1], t:QTY := a[2], t:PRICE := a[3]})
t:Close()
q := qDBServer{"stock", .T.}
* peek reads what the table file holds
peek := DBServer{"stock", .T., .T.}
log := {}
watch := ScriptObject{}
watch:SetMethod(#Notify, {|self, nCode, uArg| AAdd(log, nCode), NIL})
q:RegisterClient(watch)
? "buffering:", q:RecordInfo(6001, NIL, .T.), "->", q:RecordInfo(6001)
q:ITEM := "tack"
q:PRICE := 3.14159
q:QTY := 12.7
? "buffered:", "[" + q:ITEM + "]", q:PRICE, q:QTY, " table:", peek:ITEM, peek:PRICE, " changed:", q:RecordInfo(6003)
? "values:", q:RecordInfo(6002)
q:Skip(1)
q:GoTo(1)
peek:GoTo(1)
? "after the move:", q:ITEM, q:PRICE, q:QTY, " table:", peek:ITEM, peek:PRICE, " values:", q:RecordInfo(6002, 1)
log := {}
? "append:", q:Append(), q:RecNo, "LastRec", q:LastRec, "RecCount", q:RecCount, "EoF", q:EoF, "BoF", q:BoF, "Deleted", q:Deleted
? "virtual:", q:RecordInfo(6006), q:RecordInfo(6007), " blank item: [" + q:ITEM + "]", " notices:", log
q:ITEM := "spare"
log := {}
? "delete it:", q:Delete(), q:RecNo, q:LastRec, " notices:", log, " table:", peek:LastRec
q:Append()
q:ITEM := "pin"
q:QTY := 5
q:GoTop()
? "appended for real:", q:LastRec, peek:LastRec, q:RecordInfo(6007)
q:GoTo(4)
? " record 4:", q:ITEM, q:QTY
q:GoTo(2)
q:QTY := 999
snap := q:RecordSave()
? "saved:", snap, q:RecordInfo(6004)
q:GoBottom()
q:GoTo(2)
q:GoBottom()
peek:GoTo(2)
? "held back:", peek:QTY, q:RecordInfo(6003, 2)
? "restore:", q:RecordRestore(snap), q:RecNo, q:QTY, q:RecordInfo(6004)
q:GoTop()
peek:GoTo(2)
? "written:", peek:QTY
q:QTY := 1
q:Refresh()
? "refreshed:", q:QTY, q:RecordInfo(6003)
other := DBServer{"stock", .T.}
? "other locks record 3:", other:RLock(3)
q:GoTo(3)
q:ITEM := "lock"
? "flush:", q:RecordFlush(), "kept:", q:ITEM, q:RecordInfo(6003)
other:Unlock()
peek:GoTo(3)
? "again:", q:RecordFlush(), peek:ITEM, "->", peek:GoTo(3), peek:ITEM
q:RecordInfo(6001, NIL, .F.)
q:ITEM := "direct"
? "not buffering:", q:ITEM, q:RecordInfo(6003), q:RecordInfo(6002)
q:Commit()
peek:GoTo(3)
? "committed:", peek:ITEM, q:RecordInfo(6003)
? "no such field:", q:FieldGet("SHOE"), q:NoIVarGet(#SHOE)
other:Close()
q:Close()
peek:Close()
