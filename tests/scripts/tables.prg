* Tables and work areas: creating, filling, moving, editing, filters,
* scopes and ALIAS->FIELD.

DbCreate("people", {{"NAME", "C", 10, 0}, {"AGE", "N", 3, 0}, {"BORN", "D", 8, 0}, {"OK", "L", 1, 0}, {"NOTE", "M", 10, 0}})
DbUseArea(.T., "DBFNTX", "people")
? Alias(), Select(), Used(), RddName(), FCount(), LastRec(), RecNo(), Eof(), Bof()

// Appending: each new record is blank; fields by name, by FIELD-> and by position.
names := {"Ann", "Bob", "Cid", "Dee", "Eve"}
AEval(names, {|c, n| DbAppend(), NAME := c, FIELD->AGE := 10 * n, FieldPut(4, n % 2 == 0)})
BORN := SToD("19991231")
NOTE := "a memo that is longer than its field"
DbCommit()
? LastRec(), RecNo(), NAME, AGE, DToS(BORN), OK, NOTE

// Moving: the phantom record past the end holds blank values.
DbGoTop()
? RecNo(), NAME, Bof(), Eof()
DbSkip(-1)
? RecNo(), Bof()
DbGoBottom()
DbSkip()
? RecNo(), Eof(), "[" + NAME + "]", AGE, OK, "[" + NOTE + "]"
DbGoto(3)
? RecNo(), PEOPLE->NAME

// Deleted records, hidden while SetDeleted is on.
DbDelete()
? Deleted()
SetDeleted(.T.)
DbGoTop()
n := 0
DbEval({|| n := n + 1})
? "visible:", n
SetDeleted(.F.)

// A filter, and locate with continue.
DbSetFilter({|| AGE >= 30}, "AGE >= 30")
DbGoTop()
? DbFilter(), RecNo(), NAME
DbClearFilter()
__DbLocate({|| OK})
? Found(), RecNo(), NAME
DbContinue()
? Found(), RecNo(), NAME
DbContinue()
? Found(), Eof()

// A second table in another area, read and written through its alias.
DbGoto(2)
DbCreate("pets", {{"OWNER", "C", 10, 0}, {"KIND", "C", 6, 0}})
DbUseArea(.T., , "pets", "pet")
DbAppend()
PET->OWNER := PEOPLE->NAME
KIND := "cat"
? Select(), Alias(), PET->OWNER, PET->KIND, PEOPLE->AGE
DbSelectArea("PEOPLE")
? Alias(), Select("PET"), Alias(2)

// Pack removes the deleted record; the structure as an array.
DbPack()
? LastRec(), DbStruct()[2][1], DbStruct()[2][2], DbStruct()[2][3]

// Locks in exclusive use always succeed.
? RLock(), DbRLock(2), FLock()
DbUnlock()

// Failures raise errors through the error block.
? NOSUCH->NAME
? PEOPLE->NOSUCH
AGE := "old"
DbUseArea(.T., , "missing")
? Used(), Select()
DbCloseAll()
? Used(), Select(), Alias()
DbSkip()
