* One table opened shared in two work areas, through DBFCDX: each area
* sees the other's appends and respects its locks.

DbCreate("stock", {{"ITEM", "C", 8, 0}, {"QTY", "N", 5, 0}, {"INFO", "M", 10, 0}}, "DBFCDX")
DbUseArea(.T., "DBFCDX", "stock", "one", .T.)
DbUseArea(.T., "DBFCDX", "stock", "two", .T.)
? RddName(), LastRec()

// Appending locks the new record; the other area sees the count grow.
DbSelectArea("one")
DbAppend()
ITEM := "bolt"
INFO := "kept in the .fpt memo file"
DbCommit()
? "one appended", RecNo(), DbRLockList()
DbSelectArea("two")
? "two sees", LastRec()
DbGoTop()
? RecNo(), ITEM, INFO

// A record locked by one area is refused to the other until released.
? "two locks 1:", RLock()
DbSelectArea("one")
DbUnlock()
DbSelectArea("two")
? "two locks 1:", RLock()
QTY := 5
DbSkip(0)
? "one reads", ONE->QTY
DbSelectArea("one")
DbSkip(0)
? "after Skip(0)", QTY

// Writing needs the lock; packing needs exclusive use.
QTY := 6
DbPack()
? FLock()
DbCloseAll()
