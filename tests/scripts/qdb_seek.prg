* qDBServer: seek and locate inside a record filter in both modes, in an
* ascending and a descending order, on both drivers; qdbSeek's last match,
* emulated on DBFNTX and the driver's own on DBFCDX.
DbCreate("pets", {{"NAME", "C", 8, 0}, {"KIND", "C", 5, 0}, {"AGE", "N", 2, 0}})
p := DBServer{"pets"}
AEval({{"Rex", "dog", 7}, {"Tom", "cat", 3}, {"Polly", "bird", 12}, {"Fido", "dog", 2}, {"Kitty", "cat", 9}, {"Nemo", "fish", 1}, {"Tom", "cat", 5}, {"Bella", "dog", 7}}, {|a| p:Append(), p:NAME := a[1], p:KIND := a[2], p:AGE := a[3]})
p:Close()
q := qDBServer{"pets"}
DbSelectArea(q:Alias)
OrdCreate("byname", "BYNAME", "NAME")
OrdCondSet(, , , , , , , , , , .T.)
OrdCreate("byaged", "BYAGED", "AGE")
OrdSetFocus("BYNAME")
q:RecordFilter := {1, 2, 4, 5, 7}
? "mode 0 by name:"
DbList(q)
? "Tom:", q:Seek("Tom"), q:RecNo, "last:", q:Seek("Tom", .F., .T.), q:RecNo, "prefix T:", q:Seek("T"), q:RecNo
? "Polly is not listed:", q:Seek("Polly"), q:RecNo, q:EoF, "soft:", q:Seek("Polly", .T.), q:RecNo, Trim(q:NAME)
? "beyond the last:", q:Seek("Zed", .T.), q:RecNo, q:EoF
OrdSetFocus("BYAGED")
? "mode 0 by age, descending:"
DbList(q)
? "5:", q:Seek(5), q:RecNo, "soft 6:", q:Seek(6, .T.), q:RecNo, q:AGE, "soft 1:", q:Seek(1, .T.), q:EoF
OrdSetFocus("BYNAME")
? "locate a cat:", q:Locate("KIND = 'cat'"), q:RecNo, Trim(q:NAME), "older than 10:", q:Locate("AGE > 10"), q:EoF
q:GoTop()
? "a cat while younger than 8:", q:Locate("KIND = 'cat'", "AGE < 8"), q:RecNo
? "Tom in the next 2:", q:Locate("NAME = 'Tom'", , 2), q:RecNo
q:RecordFilterMode := 1
q:RecordFilter := {2, 3}
? "mode 1 hides Tom (2) and Polly (3):", q:Seek("Tom"), q:RecNo, q:Seek("Polly"), q:EoF, "soft:", q:Seek("Polly", .T.), q:RecNo, Trim(q:NAME)
q:RecordFilter := {7}
? "the last Tom hidden:", q:Seek("Tom", .F., .T.), q:RecNo, "locate age 5:", q:Locate("AGE = 5"), q:EoF, "age 3:", q:Locate("AGE = 3"), q:RecNo
q:RecordFilter := NULL_ARRAY
? "qdbSeek on DBFNTX:", qdbSeek("Tom", .F., .T.), RecNo(), "soft:", qdbSeek("Tom", .T., .T.), RecNo(), "Tim:", qdbSeek("Tim", .F., .T.), Eof()
q:Close()
c := qDBServer{"pets", .F., .F., "DBFCDX"}
DbSelectArea(c:Alias)
OrdCreate(, "BYNAME", "NAME")
c:RecordFilter := {1, 2, 4, 5, 7}
? "DBFCDX mode 0:", c:Seek("Tom", .F., .T.), c:RecNo, c:Seek("Polly", .T.), c:RecNo
c:RecordFilter := NULL_ARRAY
? "qdbSeek on DBFCDX:", qdbSeek("Tom", .F., .T.), RecNo(), "soft:", qdbSeek("Tom", .T., .T.), RecNo()
? qdbSeek("Tom", "yes")
c:Close()
? "end"
