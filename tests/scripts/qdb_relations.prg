* qDBServer: navigation blocks from texts, properties, an in-memory child
* that follows the table (plainly and selectively), a table child that
* follows an in-memory parent, a selective second table, and the failures
* of SetRelation.
DbCreate("crew", {{"NAME", "C", 8, 0}, {"TEAM", "C", 1, 0}})
c := DBServer{"crew"}
AEval({{"Ann", "A"}, {"Bob", "B"}, {"Cid", "A"}, {"Dee", "C"}, {"Eve", "B"}}, {|r| c:Append(), c:NAME := r[1], c:TEAM := r[2]})
c:Close()
q := qDBServer{"crew"}

// Navigation blocks: texts become blocks of the server (and the step).
? "assign answers:", q:SkipBlock := "DbSkip(SkipCount * 2)", ValType(q:SkipBlock), q:BoF
q:GoTopBlock := "DbGoto(2)"
? "GoTop with its block:", q:GoTop(), q:RecNo, Trim(q:NAME)
? "Skip(1) skips two:", q:Skip(1), q:RecNo, Trim(q:NAME)
err := {}
old := ErrorBlock({|e| AAdd(err, e:Description), NIL})
q:SkipBlock := "DbSkip("
ErrorBlock(old)
q:GoTop()
? "a text that does not compile raises:", ALen(err), "and keeps the block:", q:Skip(1), q:RecNo
q:SkipBlock := NIL
q:GoTopBlock := NIL
? "blocks off:", q:GoTop(), q:RecNo, q:Skip(1), q:RecNo

// Properties.
? "property:", q:PropertyGet(#COLOR, "none"), q:PropertyPut(#COLOR, "red"), q:PropertyGet(#COLOR), q:PropertyExist("COLOR")
? "deleted:", q:PropertyDelete(#COLOR), q:PropertyExist(#COLOR), q:PropertyDelete(#COLOR)

// An in-memory child follows the table.
teams := qArrayServer{{{"TEAM", "C", 1, 0}, {"COACH", "C", 6, 0}}, {{"A", "Ames"}, {"B", "Boyd"}, {"B", "Burke"}, {"C", "Cole"}}}
teams:CreateOrder("TEAM")
? "related:", q:SetRelation(teams, #TEAM), ALen(q:aChildRelations), q:aChildRelations[1][2]
q:GoTop()
DO WHILE !q:EoF
  ? " ", Trim(q:NAME), q:TEAM, "->", Trim(teams:COACH)
  q:Skip(1)
ENDDO
? "at the end the child is at its end too:", teams:EoF
? "suspended:", q:SuspendNotification(), teams:SuspendNotificationCount, "resumed:", q:ResetNotification(), teams:SuspendNotificationCount
? "cleared:", q:ClearRelation(), ALen(q:aChildRelations)

// Selective: the child shows only the coaches of the table's team.
? "selective:", q:SetRelation(teams, #TEAM, NIL, .T.)
q:GoTo(2)
? "coaches of", Trim(q:NAME)
DbList(teams)
q:GoTo(4)
? "coaches of", Trim(q:NAME)
DbList(teams)
q:ClearRelation()
? "after ClearRelation the child shows all:", teams:GoTop(), teams:RecCount

// A table child follows an in-memory parent, selectively.
DbSelectArea(q:Alias)
OrdCreate("crewteam", "BYTEAM", "TEAM")
boards := qArrayServer{{{"TEAM", "C", 1, 0}}, {{"B"}, {"A"}}}
? "table child:", boards:SetSelectiveRelation(q, "TEAM"), Empty(q:oSelection), q:RecCount
DbList(q)
boards:Skip(1)
? "parent on", boards:TEAM, "->", q:RecCount, "records"
DbList(q)
boards:ClearRelation()
? "after ClearRelation:", Empty(q:oSelection), q:RecCount

// A second table, selectively, through DBServer's SetRelation.
DbCreate("squads", {{"TEAM", "C", 1, 0}})
s := qDBServer{"squads"}
AEval({"C", "A"}, {|t| s:Append(), s:TEAM := t})
? "second table:", s:SetSelectiveRelation(q, #TEAM), ALen(s:aChildRelations), Empty(q:oSelection)
s:GoTop()
? "squad", s:TEAM, "->", q:RecCount
DbList(q)
s:Skip(1)
? "squad", s:TEAM, "->", q:RecCount
DbList(q)
s:ClearRelation()

// Failures: a block that raises is recorded; a child that refuses is not.
? "raising block:", q:SetRelation(teams, {|x| x:TEAM + 1}), q:ErrInfo:Description, ValType(q:Status)
? "the relation stored before the seek stays until cleared:", ALen(q:aChildRelations), q:ClearRelation(), ALen(q:aChildRelations)
guard := ScriptObject{}
guard:SetMethod(#Notify, {|self, nCode| IIf(nCode == 2, .F., NIL)})
teams:RegisterClient(guard)
? "refusing child:", q:SetRelation(teams, #TEAM), Empty(q:ErrInfo), ALen(q:aChildRelations)
teams:UnRegisterClient(guard)
s:Close()
q:Close()
