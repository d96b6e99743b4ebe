* DBServer over a table file: create with a memo, fill, edit, delete and
* pack, list, locks between two servers, held edits, errors.
DbCreate("staff", {{"NAME", "C", 8, 0}, {"AGE", "N", 3, 0}, {"SALARY", "N", 8, 2}, {"OK", "L", 1, 0}, {"NOTE", "M", 10, 0}})
s := DBServer{"staff"}
? s:Used, s:Alias, s:RDDName, s:LastRec, s:EoF, s:BoF
log := {}
watch := ScriptObject{}
watch:SetMethod(#Notify, {|self, nCode, uArg| AAdd(log, nCode), NIL})
s:RegisterClient(watch)
s:Append()
s:NAME := "Walsh"
s:AGE := 37
s:SALARY := 4200.456
s:OK := .T.
s:NOTE := "likes" + Chr(10) + "tables"
s:Append()
s:FieldPut(#NAME, "Adams")
s:FieldPut("AGE", 29)
s:Append()
s:FieldPut(1, "Young")
s:FieldPut(2, 61)
s:NOTE := Replicate("x", 600)
? "notices:", log
log := {}
s:GoTop()
s:Skip()
s:GoBottom()
s:GoTo(1)
? "move notices:", log
? s:RecNo, Trim(s:NAME), s:AGE, s:SALARY, s:OK, Len(s:NOTE), s:FieldGet("NOTE") == "likes" + Chr(10) + "tables"
s:GoTo(3)
? "memo of 600:", Len(s:NOTE), s:FieldInfo(2, "NOTE"), s:FieldInfo(3, #NAME)
s:NOTE := "short now"
s:GoTop()
s:GoTo(3)
? "rewritten:", s:NOTE
? "struct:", s:DbStruct
s:Skip(1)
? "phantom:", s:RecNo, s:EoF, "[" + s:NAME + "]", s:AGE
s:GoTop()
s:Skip(-1)
? "top:", s:RecNo, s:BoF
? "locate age > 50:", s:Locate({|x| x:AGE > 50}), s:RecNo, "text:", s:Locate("AGE < 30"), s:RecNo
s:GoTo(2)
s:Delete()
? "deleted:", s:Deleted, "recalled:", s:Recall(), s:Deleted
s:Delete()
DbList(s)
? "pack:", s:Pack(), s:LastRec, s:RecNo
DbList(s)
log := {}
guard := ScriptObject{}
guard:SetMethod(#Notify, {|self, nCode| IIf(nCode == 2, .F., NIL)})
s:RegisterClient(guard)
? "vetoed:", s:Skip(1), s:RecNo, s:ErrInfo, log
s:UnRegisterClient(guard)
? "suspend:", s:SuspendNotification(), s:Skip(1), s:ResetNotification(), log
? "bad field:", s:FieldGet("NOPE"), s:ErrInfo:GenCode, s:ErrInfo:Description
? "bad type:", s:FieldPut("AGE", "old"), s:ErrInfo:GenCode
? "closed:", s:Close(), s:Used, ATail(log)
a := DBServer{"staff", .T.}
b := DBServer{"staff", .T.}
? "two shared:", a:Alias, b:Alias, a:ConcurrencyControl
? "a locks 1:", a:RLock(1), "b locks 1:", b:RLock(1), b:ErrInfo:GenCode, "b locks 2:", b:RLock(2)
a:Unlock()
b:Unlock()
b:AGE := 40
? "held in b:", b:AGE, "a reads:", a:AGE
b:Skip(1)
a:Skip(0)
? "after b moved:", a:AGE
a:ConcurrencyControl := 2
? "stable mode locks the current record:", a:RecordInfo(2), "b locks it:", b:RLock(1)
a:Skip(1)
? "a moved on:", a:RecordInfo(2), "b locks 1:", b:RLock(1)
b:Unlock()
a:Close()
b:Close()
m := DBServer{"missing"}
? "missing:", m:Used, m:ErrInfo:GenCode, m:GoTop()
r := DBServer{"staff", .F., .T.}
? "read-only write:", r:FieldPut("AGE", 1), r:ErrInfo:GenCode, r:AGE
r:Close()
