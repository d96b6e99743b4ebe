* Comments and continuation lines.
**** a line of stars is a comment too
   * and so is an indented one

total := 0        // a comment after a statement
total := total + 1 && the old-style comment mark
? total           // prints 1

// Comment marks inside strings are text.
? "http://example.org", 'rock && roll', [a // b && c]
// [ opens a string only where a value can start; after an operand it indexes.
list := {"first", "second"}
? list[2], [a string], list[1]

// A trailing ; continues the statement on the next line.
sum := 1 + ;
       2 + ;
       3
? sum

// The continued lines may carry comments, and * multiplies there.
area := 6 ;   // width
  * 7         // times height
? area

? "a", ;
  "b", ;   && more to come
  "c"

// A ; inside a string does not continue the line.
? "semi;"
? "colon;", ";"
