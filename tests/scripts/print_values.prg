* How ? and ?? print every kind of value.

// Strings print as their text; inside arrays they are quoted.
? "plain text", 'single', [brackets]
? {"a", "it's", 'say "hi"', [both "' kinds]}
? "", NULL_STRING, "end"

// Numbers: a LONG as its digits, a FLOAT with its decimals, no padding.
? 0, 42, -7, 2147483647
? 1.5, 12.50, -0.25, 1/4, 10/4, 10/5
? 2147483647 + 1, 1000000 * 1000000

// Logicals, NIL, symbols.
? .T., .F., TRUE, FALSE, NIL
? #name, #Mixed_Case, String2Symbol("made")

// Dates follow the date format; the empty date prints blanks.
? SToD("20240131"), SToD("19991231"), NULL_DATE, "(empty)"
SetDateFormat("dd.mm.yyyy")
? SToD("20240131"), NULL_DATE, "(empty)"
SetDateFormat("yyyy-mm-dd")
? SToD("20240131")
SetDateFormat("mm/dd/yyyy")

// Arrays, nested and empty; the null array; an array inside itself.
? {1, "a", {2, {3, "b"}}, {}}
? {}, NULL_ARRAY, {NULL_ARRAY, NIL}
a := {1, 2}
AAdd(a, a)
? a
a[3] := NIL   // breaks the cycle, so that the array can be freed

// Objects print their class name, code blocks their source.
? ScriptObject{}, NULL_OBJECT, {ScriptObject{}}
? {|x| x * 2}, {||  NIL  }, {{|a, b| a + b}}

// The other null values.
? NULL_SYMBOL, NULL_PTR

// ?? keeps the line open; ? alone ends it.
?? "one"
?? " two", 3
?
?? "four"
? " five"
?
? "done"
