* Errors end their statement, name its line, and the script goes on.
? "start"
? undefined_name
? NoSuchFunction(1)
? 1 + "a"
? 10 / 0
arr := {1, 2, 3}
? arr[4]
? SubStr(5, 1)
? ScriptObject{}:Missing()
? ScriptObject{}:missing
? NoClass{}

// Syntax errors give the column in the line.
? (1 + 2
x := 1 +
   y := * 2
? "a", "b" "c"

// An error inside a block inside a call.
AEval(arr, {|n| QQOut(n), IIf(n == 2, n + "x", n)})

// A statement continued over several lines reports its first line.
? "never", ;
  undefined_name, ;
  "printed"

// After ?? the error starts a new line.
?? "half a line"
? undefined_name

// An uncaught Break.
Break("out")

// An error block that returns a value lets the statement go on with it.
old := ErrorBlock({|e| QOut("handled:", e:Description), "substitute"})
? "got", undefined_name
ErrorBlock(old)
? undefined_name

? "end"
