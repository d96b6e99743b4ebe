* Shell variables and code blocks.
name := "qds"
count := 3
? name, count
count := count + 1
? count
name := name + " shell"
? name

// Arrays are shared by reference.
first := {1, 2}
second := first
second[1] := 99
? first, second
copy := AClone(first)
copy[2] := 0
? first, copy

// Blocks read their parameters and the shell variables.
double := {|n| n * 2}
? Eval(double, 21)
offset := 100
shift := {|n| n + offset}
? Eval(shift, 1)
offset := 200
? Eval(shift, 1)

// Several expressions: the value is the last; PCount counts what was passed.
counter := 0
step := {|n| counter := counter + n, counter}
? Eval(step, 5), Eval(step, 5)
? Eval({|a, b| PCount()}), Eval({|a, b| PCount()}, 1), Eval({|a, b| PCount()}, NIL, NIL)

// A nested block reads the parameters of the block around it.
scale := {|factor, list| AEval(list, {|x, i| list[i] := x * factor}), list}
? Eval(scale, 10, {1, 2, 3})

// Sorting with a block and scanning.
words := {"pear", "apple", "fig"}
ASort(words)
? words
ASort(words, , , {|a, b| Len(a) < Len(b)})
? words
? AScan(words, "apple"), AScan(words, {|w| w = "p"})

// Blocks are values: in arrays, passed around, printed.
ops := {{|a, b| a + b}, {|a, b| a - b}}
? ops
? Eval(ops[1], 7, 2), Eval(ops[2], 7, 2)
