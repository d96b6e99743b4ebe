* A tour of qds through qsh. Run it with: make demo
*
* Each line is a statement: "? a, b" prints values, "name := value" sets a
* shell variable, anything else is evaluated. "//" starts a comment.

? "== Values"
? "a string", 42, 3.25, .T., NIL, #SYMBOL, SToD("20240229")
? "types:", ValType("x"), ValType(1), ValType(.F.), ValType({}), ValType({|| 0}), ValType(NIL)
? "empty values:", Empty(""), Empty(0), Empty({}), Empty(NULL_ARRAY), Empty("x")

? "== Strings"
s := "  Hello, World  "
? "[" + AllTrim(s) + "]", Len(s), Upper(AllTrim(s)), Lower("QDS")
? SubStr("database", 5), Left("database", 4), Right("database", 4), At("base", "database")
? PadR("left", 8) + "|", PadL("right", 8) + "|", Replicate("-", 10)
? StrTran("a-b-c", "-", "+"), "base" $ "database", "abc" = "ab", "abc" == "ab"

? "== Numbers"
? 7 + 5, 7 - 5, 7 * 5, 7 / 2, 7 % 5, 2 ** 8
? Str(3.14159, 8, 2), NTrim(1234), StrZero(42, 6), Val("12.50") + 1
? Round(2.675, 2), Int(-7.9), Abs(-3), Max(3, 9), Min(3, 9)
? 2147483647 + 1, "(a LONG that overflows becomes a FLOAT)"

? "== Dates"
d := SToD("20240229")
? d, DToS(d), Year(d), Month(d), Day(d), CDoW(d), CMonth(d)
? d + 1, d - SToD("20240101"), "days since new year"
old := SetDateFormat("dd.mm.yyyy")
? "German style:", d
SetDateFormat(old)

? "== Arrays"
a := {3, 1, 2}
AAdd(a, 0)
? a, ALen(a), a[1]
ASort(a)
? a, AScan(a, 2)
grid := {{1, 2}, {3, 4}}
grid[2, 1] := 30
? grid, grid[2][1]
b := a
b[1] := 100
? "shared:", a, "copy:", AClone({1, {2}})

? "== Code blocks"
square := {|n| n * n}
? square, Eval(square, 12)
total := 0
FOR n := 1 TO 4
  total += n
NEXT
? "sum of 1..4:", total
? IIf(total > 5, "big", "small"), Eval({|a, b| PCount()}, 1, 2)
words := {"kiwi", "fig", "banana"}
ASort(words, , , {|x, y| Len(x) < Len(y)})
? words

? "== Objects and messages"
client := ScriptObject{}
client:Name := "first client"
client:Log := {}
client:SetMethod(#Notify, {|self, nCode| AAdd(self:Log, nCode), nCode != 2})
? client, client:Name, IsMethodOf(client, #Notify)
? "move allowed?", client:Notify(2), "record change seen:", client:Notify(3)
? "notifications:", client:Log
? Send(client, #Notify, 5), IVarGet(client, #Name), ClassName(client)

? "== Errors recovered"
seen := {}
old := ErrorBlock({|e| AAdd(seen, e:Description), "recovered"})
? 1 + "one"
? undefined_variable
? client:NoSuchMethod()
? SubStr(42, 1)
ErrorBlock(old)
FOR i := 1 TO ALen(seen)
  ? "  caught:", seen[i]
NEXT

? "== Array servers"
aStruct := {{"NAME", "C", 8, 0}, {"CITY", "C", 8, 0}, {"AGE", "N", 3, 0}, ;
            {"SALARY", "N", 8, 2}, {"HIRED", "D", 8, 0}, {"ACTIVE", "L", 1, 0}}
aStaff := {{"Miller", "Boston", 41, 5200.5, SToD("20150301"), .T.}, ;
           {"Garcia", "Denver", 35, 4800, SToD("20180615"), .T.}, ;
           {"Chen", "Austin", 29, 3950.75, SToD("20210110"), .F.}}
staff := qArrayServer{aStruct, aStaff}
? staff, "with", staff:LastRec, "records of", staff:FCount, "fields"
DbList(staff)
? "record", staff:RecNo, "NAME:", staff:NAME, "FieldGet(#CITY):", staff:FieldGet(#CITY), "SALARY:", staff:SALARY
staff:NAME := "Millner"
staff:FieldPut(#SALARY, 5400)
staff:Commit()
? "the caller's array holds the edit:", aStaff[1]
staff:Append()
staff:NAME := "Okafor"
staff:FieldPut("AGE", 52)
staff:Skip(-2)
staff:Delete()
? "appended:", ALen(aStaff), "records; record", staff:RecNo, "deleted:", staff:Deleted
staff:CreateOrder("AGE")
DbList(staff)
staff:PropertyPut(#Department, "Sales")
? "property:", staff:PropertyGet(#Department), staff:PropertyExist(#Department), staff:PropertyGet(#Floor, "none")
? "a filter that fails:", staff:SetFilter({|s| s:AGE > "30"})
? "  ErrInfo:", staff:ErrInfo:Description, "/", staff:ErrInfo:GenCode, "/", staff:ErrInfo:FuncSym
? "  after ClearFilter and GoTop:", staff:ClearFilter(), staff:GoTop(), staff:ErrInfo

? "== Orders, seek, scope and filter"
aNames := {{"Walsh"}, {"Adams"}, {"Young"}, {"Baker"}, {"Lopez"}, {"Adler"}}
people := qArrayServer{{{"NAME", "C", 8, 0}}, aNames}
people:CreateOrder("Upper(NAME)")
? "in order:", people:NAME, "key no", people:OrderKeyNo, "of", people:OrderKeyCount()
? "seek 'AD':", people:Seek("AD"), people:NAME, "  soft seek 'C':", people:Seek("C", .T.), people:NAME
people:OrderScope(0, "B")
people:OrderScope(1, "M")
? "scope B..M:", people:OrderKeyCount(), "keys"
DbList(people)
people:ClearOrderScope()
people:SetFilter("'a' $ NAME")
? "filter 'a' $ NAME:"
DbList(people)
people:ClearFilter()

? "== Relations"
aCust := {{1, "Acme"}, {2, "Globex"}, {3, "Initech"}}
aOrd := {{101, 1, "bolts"}, {102, 2, "gears"}, {103, 1, "nuts"}, {104, 3, "chips"}, {105, 1, "screws"}}
customers := qArrayServer{{{"CUSTID", "N", 4, 0}, {"NAME", "C", 8, 0}}, aCust}
orders := qArrayServer{{{"ORDID", "N", 4, 0}, {"CUSTID", "N", 4, 0}, {"ITEM", "C", 8, 0}}, aOrd}
orders:CreateOrder("CUSTID")
customers:SetRelation(orders, "CUSTID")
customers:GoTo(3)
? "customer", customers:NAME, "-> first order", orders:ORDID, orders:ITEM
customers:ClearRelation()
customers:SetSelectiveRelation(orders, "CUSTID")
customers:GoTop()
? "selective: orders of", customers:NAME, "=", orders:RecCount
DbList(orders)
customers:Skip(1)
? "after the parent moves, orders of", customers:NAME, "=", orders:RecCount
DbList(orders)
guard := ScriptObject{}
guard:SetMethod(#Notify, {|self, nCode| IIf(nCode == 2, .F., NIL)})
customers:RegisterClient(guard)
? "a client vetoes: Skip answers", customers:Skip(1), "and the parent stays on", customers:NAME
customers:UnRegisterClient(guard)
customers:Close()

? "== Export to text files"
bills := qArrayServer{{{"NAME", "C", 8, 0}, {"AMOUNT", "N", 7, 2}, {"DUE", "D", 8, 0}, {"PAID", "L", 1, 0}}, ;
                      {{"Miller", 120.5, SToD("20240105"), .T.}, {"Garcia", 88, SToD("20240212"), .F.}, ;
                       {"Chen", 1005.25, SToD("20240330"), .T.}}}
? "delimited:", bills:CopyDelimited("bills.csv")
?? StrTran(MemoRead("bills.csv"), Chr(13), "")
? "fixed width, names and amounts of the paid bills:", bills:CopySDF("bills.txt", {#NAME, "AMOUNT"}, "PAID")
?? StrTran(MemoRead("bills.txt"), Chr(13), "")
? "lines end in CR LF:", Right(MemoRead("bills.txt"), 2) == Chr(13) + Chr(10), "file size:", Len(MemoRead("bills.txt"))
? "lookup pairs from record 2:", bills:GoTo(2), bills:GetLookupTable(5, #NAME, #DUE)

? "== A table on disk through DBServer"
DbCreate("demo_team", {{"NAME", "C", 10, 0}, {"AGE", "N", 3, 0}, {"PAY", "N", 8, 2}, {"HIRED", "D", 8, 0}, {"NOTE", "M", 10, 0}})
team := DBServer{"demo_team"}
? "opened:", team:Used, team:Alias, team:RDDName, "records:", team:LastRec, "fields:", team:FCount
team:Append()
team:NAME := "Adams"
team:AGE := 41
team:PAY := 5100.5
team:HIRED := SToD("20190301")
team:NOTE := "team lead" + Chr(13) + Chr(10) + "since 2019"
team:Append()
team:FieldPut(#NAME, "Baker")
team:FieldPut("AGE", 29)
team:FieldPut(3, 3900)
team:Append()
team:NAME := "Clark"
team:AGE := 35
team:NOTE := "part time"
team:Append()
team:NAME := "Davis"
team:AGE := 52
team:GoTop()
? "first:", Trim(team:NAME), team:AGE, team:PAY, team:HIRED, "memo:", StrTran(team:NOTE, Chr(13) + Chr(10), " / ")
team:GoTo(2)
team:AGE := team:AGE + 1
team:Commit()
team:Locate({|s| s:AGE > 50})
? "located:", team:Found, team:RecNo, Trim(team:NAME)
team:GoTo(3)
team:Delete()
? "record 3 deleted:", team:Deleted, " pack:", team:Pack(), " records now:", team:LastRec
DbList(team)
? "by name:", team:CreateOrder("BYNAME", "demo_team_name", "Upper(NAME)"), "seek DAV:", team:Seek("DAV"), team:RecNo, Trim(team:NAME)
DbCreate("demo_tasks", {{"WHO", "C", 10, 0}, {"TASK", "C", 12, 0}})
tasks := DBServer{"demo_tasks"}
AEval({{"Davis", "budget"}, {"Adams", "hiring"}}, {|r| tasks:Append(), tasks:WHO := r[1], tasks:TASK := r[2]})
tasks:CreateOrder("WHO", "demo_tasks_who", "WHO")
? "tasks follow the team:", team:SetRelation(tasks, #NAME)
team:GoTop()
? " ", Trim(team:NAME), "->", Trim(tasks:TASK)
team:Skip()
? " ", Trim(team:NAME), "->", IIf(tasks:EoF, "no task: the child stands at end of file", Trim(tasks:TASK))
tasks:Close()
team:Close()
AEval({"demo_tasks.dbf", "demo_tasks_who.ntx", "demo_team_name.ntx"}, {|f| FErase(f)})
team := DBServer{"demo_team", .T.}
other := DBServer{"demo_team", .T.}
? "shared twice:", team:Alias, other:Alias
? "team locks record 2:", team:RLock(2), " other tries:", other:RLock(2), "-", other:ErrInfo:Description
? "other locks record 3:", other:RLock(3), " unlock:", other:Unlock()
other:AGE := 99
? "other holds its edit:", other:AGE, " team still reads:", team:AGE
other:GoBottom()
team:Skip(0)
? "after other moves on, team reads:", team:AGE
? "a field that does not exist:", team:FieldGet("SHOE"), "-", team:ErrInfo:Description
other:Close()
team:Close()
FErase("demo_team.dbf")
FErase("demo_team.dbt")

* record filter
? "== A record filter through qDBServer"
DbCreate("demo_pets", {{"NAME", "C", 8, 0}, {"AGE", "N", 2, 0}})
pets := DBServer{"demo_pets"}
AEval({{"Rex", 7}, {"Tom", 3}, {"Polly", 12}, {"Fido", 2}, {"Kitty", 9}, {"Nemo", 1}}, {|r| pets:Append(), pets:NAME := r[1], pets:AGE := r[2]})
pets:Close()
pets := qDBServer{"demo_pets"}
pets:CreateOrder("BYNAME", "demo_pets_name", "NAME")
pets:CreateOrder("BYAGE", "demo_pets_age", "AGE")
pets:RecordFilter := {5, 2, 3, 6}
? "four of six pets, by age:", pets:RecCount, "keys,", Trim(pets:NAME), "first, key", pets:OrderKeyNo
DbList(pets)
pets:SetOrder("BYNAME")
? "by name:"
DbList(pets)
pets:RecordFilterMode := 1
? "the same list hidden, by name:"
DbList(pets)
pets:Close()
AEval({"demo_pets.dbf", "demo_pets_name.ntx", "demo_pets_age.ntx"}, {|f| FErase(f)})

* relations
? "== qDBServer: a skip block and relations"
DbCreate("demo_crew", {{"NAME", "C", 8, 0}, {"TEAM", "C", 1, 0}})
crew := qDBServer{"demo_crew"}
AEval({{"Ann", "A"}, {"Bob", "B"}, {"Cid", "A"}, {"Dee", "B"}}, {|r| crew:Append(), crew:NAME := r[1], crew:TEAM := r[2]})
crew:SkipBlock := "DbSkip(SkipCount * 2)"
crew:GoTop()
? "a skip block that steps two records:", crew:Skip(1), crew:RecNo, Trim(crew:NAME)
crew:SkipBlock := NIL
coaches := qArrayServer{{{"TEAM", "C", 1, 0}, {"COACH", "C", 6, 0}}, {{"A", "Ames"}, {"B", "Boyd"}}}
coaches:CreateOrder("TEAM")
? "an in-memory child follows the table:", crew:SetRelation(coaches, #TEAM)
crew:GoTop()
DO WHILE !crew:EoF
  ? " ", Trim(crew:NAME), "->", Trim(coaches:COACH)
  crew:Skip(1)
ENDDO
crew:ClearRelation()
DbCreate("demo_squads", {{"TEAM", "C", 1, 0}})
squads := qDBServer{"demo_squads"}
AEval({"B", "A"}, {|t| squads:Append(), squads:TEAM := t})
crew:CreateOrder("BYTEAM", "demo_crew_team", "TEAM")
? "a second table selects its members:", squads:SetSelectiveRelation(crew, #TEAM)
squads:GoTop()
? "squad", squads:TEAM, "has", crew:RecCount, "members:"
DbList(crew)
squads:Close()
crew:Close()
AEval({"demo_crew.dbf", "demo_squads.dbf", "demo_crew_team.ntx"}, {|f| FErase(f)})

* record buffer: a qDBServer keeps edits in a buffer of its own until the
* record is left; an appended record lives only in the buffer until then.
? "== Record buffer"
DbCreate("demo_parts", {{"PART", "C", 8, 0}, {"QTY", "N", 4, 0}})
parts := DBServer{"demo_parts"}
AEval({{"gear", 3}, {"belt", 7}}, {|r| parts:Append(), parts:PART := r[1], parts:QTY := r[2]})
parts:Close()
parts := qDBServer{"demo_parts", .T.}
peek := DBServer{"demo_parts", .T., .T.}
? "buffering on:", parts:RecordInfo(6001, NIL, .T.), "->", parts:RecordInfo(6001)
parts:QTY := 4.6
? "buffered:", parts:QTY, " the table still has:", peek:QTY
parts:Append()
parts:PART := "chain"
parts:QTY := 2
? "virtual record:", parts:RecNo, "of", parts:LastRec, " the table has", peek:LastRec, "records"
where := parts:RecordSave()
parts:GoTop()
? "after the move:", peek:GoTo(1), peek:QTY, " records now:", peek:LastRec
parts:GoBottom()
? "restored to record", parts:RecordRestore(where), parts:RecNo, Trim(parts:PART), parts:QTY
parts:GoTop()
? "left again, now written:", peek:LastRec, "records"
peek:Close()
parts:Close()
FErase("demo_parts.dbf")

? "== Done"
