* qDBServer: a record filter of a few records over a table, walked in
* list order and sorted, with deleted records hidden, then hiding records
* in mode 1; walked in two orders in both modes; the empty filter, removing
* it, refused values.
DbCreate("pets", {{"NAME", "C", 8, 0}, {"KIND", "C", 5, 0}, {"AGE", "N", 2, 0}})
p := DBServer{"pets"}
AEval({{"Rex", "dog", 7}, {"Tom", "cat", 3}, {"Polly", "bird", 12}, {"Fido", "dog", 2}, {"Kitty", "cat", 9}, {"Nemo", "fish", 1}}, {|a| p:Append(), p:NAME := a[1], p:KIND := a[2], p:AGE := a[3]})
p:Close()
q := qDBServer{"pets"}
? ClassName(q), q:Used, q:RecCount, q:RecordFilter, q:RecordFilterMode, q:RecordFilterFlags
log := {}
watch := ScriptObject{}
watch:SetMethod(#Notify, {|self, nCode, uArg| AAdd(log, nCode), NIL})
q:RegisterClient(watch)
q:RecordFilterFlags := 0
q:RecordFilter := {5, 2, 4}
? "list order:", q:RecordFilter, q:RecNo, Trim(q:NAME), q:RecCount, "notices:", log
DbList(q)
q:Skip(-1)
? "before the first:", q:RecNo, q:BoF, q:EoF
q:GoBottom()
q:Skip(1)
? "after the last:", q:RecNo, q:BoF, q:EoF
q:GoTo(3)
? "unlisted:", q:RecNo, q:EoF
q:RecordFilterFlags := 3
q:RecordFilter := {5, 2, 4, 2}
? "sorted, once each:", q:RecordFilter, q:RecNo, q:RecCount
q:GoTo(4)
q:Delete()
SetDeleted(.T.)
? "record 4 deleted and hidden:"
DbList(q)
SetDeleted(.F.)
q:RecordFilterMode := 1
q:RecordFilter := {1, 3, 6}
? "mode 1 hides:", q:RecordFilter, q:RecNo, q:RecCount
DbList(q)
q:GoTo(3)
? "a hidden record by number:", q:RecNo, Trim(q:NAME)
q:RecordFilterMode := 0
q:RecordFilter := {}
? "empty filter:", q:RecordFilter, q:RecNo, q:BoF, q:EoF, q:RecCount
q:RecordFilter := NULL_ARRAY
? "no filter:", q:RecordFilter, q:RecCount
DbList(q)
DbSelectArea(q:Alias)
OrdCreate("byname", "BYNAME", "NAME")
OrdCreate("byage", "BYAGE", "AGE")
q:RecordFilter := {6, 1, 3, 5}
? "in an order:", q:RecordFilter, q:RecNo, q:RecCount, qdbOrderInfo(6), qdbOrderInfo(26)
OrdSetFocus("BYNAME")
? "by name:"
DbList(q)
OrdSetFocus("BYAGE")
q:GoTo(5)
? "by age:", q:OrderKeyNo, "of", q:RecCount
DbList(q)
q:RecordFilterMode := 1
? "by age, the list hidden:"
DbList(q)
q:RecordFilterMode := 0
OrdSetFocus(0)
q:RecordFilterMode := 7
? "mode 7 refused:", q:RecordFilterMode, ValType(q:ErrInfo)
q:Close()
