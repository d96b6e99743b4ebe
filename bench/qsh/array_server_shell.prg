* The in-memory table driven from a script: Append with two field writes,
* CreateOrder on an upper-cased name, and the walk in key order reading the
* name, each timed with Seconds() and printed in ns a row (ms for the order).
* Run: qsh bench/qsh/array_server_shell.prg (see bench/README.md).

n := 1000000
aData := ArrayNew(n)
FOR i := 1 TO n
  aData[i] := Str((i * 7919) % 1000003, 10)
NEXT
o := qArrayServer{{{"NAME", "C", 10, 0}, {"NUM", "N", 10, 2}}, {}}

t := Seconds()
AEval(aData, {|x, i| o:Append(), o:FieldPut(1, x), o:FieldPut(2, i)})
t := Seconds() - t
? "append with two FieldPuts:", Round(t * 1000000000 / n, 0), "ns/row"

t := Seconds()
o:CreateOrder("Upper(Server:NAME)")
t := Seconds() - t
? "CreateOrder(Upper(Server:NAME)):", Round(t * 1000, 0), "ms"

aWalk := ArrayNew(n)
o:GoTop()
t := Seconds()
AEval(aWalk, {|| o:FieldGet(1), o:Skip(1)})
t := Seconds() - t
? "ordered walk, FieldGet(1) and Skip(1):", Round(t * 1000000000 / n, 0), "ns/row"
? "at the end:", o:EoF, o:RecCount

t := Seconds()
AEval(aWalk, {|| NIL})
t := Seconds() - t
? "empty AEval step:", Round(t * 1000000000 / n, 0), "ns/row"
?
