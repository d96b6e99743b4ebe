* DbList prints a data server's visible records as a text table.

// Numbers with decimals, dates and logicals, each shown by its field's
// FieldSpec; numeric columns are right-aligned, a date is wider than its
// field and widens its column.
aStruct := {{"ITEM", "C", 8, 0}, {"QTY", "N", 4, 0}, {"PRICE", "N", 8, 2}, {"DUE", "D", 8, 0}, {"PAID", "L", 1, 0}}
aData := {{"bolt", 120, 0.25, SToD("20240105"), .T.}, ;
          {"nut", 75, 0.1, SToD("20240212"), .F.}, ;
          {"washer", 2000, 12, NULL_DATE, NIL}}
o := qArrayServer{aStruct, aData}
? DbList(o), "records listed"

// A deleted record carries the mark while deleted records are visible, and
// is left out when they are hidden.
o:GoTo(2)
? o:Delete(), o:Deleted
DbList(o)
o:DeletedScope := 2
DbList(o)
o:DeletedScope := 0

// The records come in the current order, and the record position is
// restored afterwards.
o:CreateOrder("ITEM", NIL, NIL, .T.)
o:GoTo(3)
DbList(o)
? "still on record", o:RecNo, o:ITEM
o:SetOrder(0)

// Field mode 1 pads character values to the field length (a longer value
// is cut); the table keeps its layout and has no trailing blanks.
m := qArrayServer{{{"CODE", "C", 6, 0}, {"NOTE", "C", 12, 0}}, {{"A1", "short"}, {"B22", "a longer note"}}, NIL, 1}
? "[" + m:NOTE + "]"
DbList(m)

// An empty server prints the header and the rule only; names longer than
// their field widen the column.
? DbList(qArrayServer{{{"WHEN", "D", 8, 0}, {"X", "N", 1, 0}, {"FLAG_FIELD", "L", 1, 0}}, {}})

// Errors: values that are no server, and a filter that fails. The failed
// move stays recorded on the server.
DbList(42)
DbList(ScriptObject{})
? o:SetFilter({|s| s:QTY + "x"})
DbList(o)
? o:ErrInfo:Description, o:ErrInfo:GenCode, o:ErrInfo:FuncSym
? o:ClearFilter(), o:GoTop(), o:ErrInfo
? "end"
