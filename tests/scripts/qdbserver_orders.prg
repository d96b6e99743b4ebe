* qDBServer: switching, opening and closing orders under a record filter,
* with the key numbers and counts the overrides report, in both modes and
* without a filter.
DbCreate("birds", {{"NAME", "C", 8, 0}, {"SIZE", "N", 3, 0}})
b := DBServer{"birds"}
AEval({{"Wren", 10}, {"Crow", 45}, {"Owl", 60}, {"Robin", 14}, {"Hawk", 55}, {"Dove", 30}}, {|a| b:Append(), b:NAME := a[1], b:SIZE := a[2]})
b:Close()
q := qDBServer{"birds"}
q:CreateOrder("BYNAME", "birds_name", "NAME")
q:CreateOrder("BYSIZE", "birds_size", "SIZE")
log := {}
watch := ScriptObject{}
watch:SetMethod(#Notify, {|self, nCode, uArg| AAdd(log, nCode), NIL})
q:RegisterClient(watch)
? "no filter:", q:OrderKeyCount(), q:OrderInfo(26), q:OrderInfo(3), q:OrderKeyNo
q:RecordFilter := {6, 1, 4}
? "filter by size:", q:RecNo, Trim(q:NAME), q:OrderKeyNo, "of", q:OrderKeyCount(), q:OrderInfo(3), q:OrderInfo(26)
q:GoBottom()
log := {}
? "SetOrder BYNAME:", q:SetOrder("BYNAME"), q:RecNo, Trim(q:NAME), q:OrderKeyNo, "notices:", log
log := {}
? "again:", q:SetOrder("BYNAME"), "notices:", log
DbList(q)
? "unknown order:", q:SetOrder("NOPE"), ValType(q:ErrInfo)
? "natural order:", q:SetOrder(0), q:RecNo, q:OrderKeyNo, q:OrderKeyCount()
q:RecordFilterSetOrder("BYSIZE")
? "RecordFilterSetOrder:", q:RecNo, q:RecordFilterOrderKeyNo(), q:RecordFilterOrderKeyCount(2)
? "ClearIndex:", q:ClearIndex(), q:RecNo, Len(q:RecordFilter), qdbOrderInfo(44)
? "SetIndex:", q:SetIndex("birds_size"), q:RecNo, Trim(q:NAME), qdbOrderInfo(44)
DbList(q)
q:RecordFilterMode := 1
? "mode 1, by size:"
DbList(q)
? "RecordFilterClearIndex:", q:RecordFilterClearIndex(), "RecordFilterSetIndex:", q:RecordFilterSetIndex("birds_name"), q:RecNo
q:Close()
AEval({"birds.dbf", "birds_name.ntx", "birds_size.ntx"}, {|f| FErase(f)})
