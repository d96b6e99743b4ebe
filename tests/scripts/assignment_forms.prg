* Assignment forms: = at statement level, ++ and --, += and the like.

// At the start of a statement `name = value` assigns; inside an expression = compares.
x = 5
? x, x = 5, x = 6
IF x = 5
  ? "IF compares"
ENDIF
y = x = 5
? "y is the comparison:", y
a := {1, 2, 3}
a[2] = 20
? a

// ++ and --, before the variable (the new value) and after it (the value before).
n := 10
? n++, n, ++n, n, n--, n, --n, n
n++
++n
? n

// Compound assignments on variables.
s := "ab"
s += "cd"
f := 7
f *= 3
f -= 1
f /= 4
? s, f

// On array elements, also nested ones.
grid := {{1, 2}, {3, 4}}
grid[2, 1] += 100
grid[1][2]++
? grid

// On members of objects.
o := ScriptObject{}
o:count = 1
o:count++
o:count += 10
? o:count, o:count--, o:count

// On fields of a data server, through the server and inside its blocks.
people := qArrayServer{{{"NAME", "C", 6, 0}, {"AGE", "N", 3, 0}}, {{"Ann", 31}, {"Bob", 45}}}
people:AGE++
people:NAME += "!"
? people:NAME, people:AGE
people:Eval({|s| s:AGE += 1})
people:GoTop()
? people:AGE
people:Skip()
? people:AGE

// In blocks: parameters and outer parameters.
? Eval({|p| p++, p *= 2, p}, 4)
counter := {|start| {|| start++}}
tick := Eval(counter, 7)
? Eval(tick), Eval(tick), Eval(tick)
