* Control statements: IF, DO WHILE, FOR, EXIT and LOOP, nested.

// IF with ELSEIF and ELSE picks the first branch whose condition holds.
FOR n := 1 TO 4
  IF n == 1
    ?? "one"
  ELSEIF n == 2
    ?? " two"
  ELSEIF n < 4
    ?? " three"
  ELSE
    ? " more"
  ENDIF
NEXT

// Keywords in any case; WHILE alone is DO WHILE; END closes any structure.
i := 0
do while i < 3
  i++
  if i == 2
    loop
  endif
  ?? i, ""
enddo
?
WHILE i > 0
  i--
END
? "i is", i

// FOR counts up, down, by fractions; the limit is never passed.
FOR k := 1 TO 10 STEP 4
  ?? k, ""
NEXT k
?
FOR k := 3 TO 1 STEP -1
  ?? k, ""
NEXT
?
FOR k := 0 TO 1 STEP 0.25
  ?? k, ""
NEXT
?
// A loop whose start is past its limit runs no time; the variable keeps the start.
FOR k := 5 TO 1
  ? "never"
NEXT
? "k after an empty loop:", k

// EXIT leaves and LOOP restarts the innermost loop only.
FOR row := 1 TO 3
  FOR col := 1 TO 3
    IF col > row
      EXIT
    ENDIF
    IF col == 2
      LOOP
    ENDIF
    ?? "" + Str(row, 1) + Str(col, 1), ""
  NEXT
NEXT
?

// A DO WHILE that an EXIT ends from inside an IF.
total := 0
DO WHILE .T.
  total += 5
  IF total >= 20
    EXIT
  ENDIF
ENDDO
? "total", total

// Names that are keywords are still variables when assigned.
next := 1
exit := next + 1
loop = exit * 3
? next, exit, loop

// A loop over a data server's records.
people := qArrayServer{{{"NAME", "C", 6, 0}, {"AGE", "N", 3, 0}}, {{"Ann", 31}, {"Bob", 45}, {"Cy", 27}}}
people:GoTop()
DO WHILE !people:EoF
  IF people:AGE > 30
    ?? AllTrim(people:NAME), ""
  ENDIF
  people:Skip()
ENDDO
?
QUIT
? "not reached"
