* Errors of control statements and of statements continued over lines.
? "start"

// Closing or continuing statements without their structure.
ENDIF
ELSE
ENDDO
NEXT
EXIT

// A mismatch inside a structure names the structure and drops it whole.
FOR i := 1 TO 3
  ? "dropped"
ENDDO
IF .T.
  DO WHILE .T.
  ENDIF
? "on"
FOR i := 1 TO 2
NEXT j
IF .T.
ELSE
ELSE
ENDIF
IF .T.
ELSE
ELSEIF .F.
ENDIF
IF .T.
  LOOP
ENDIF

// Control statements that do not parse.
IF
FOR 1 TO 2
FOR i := 1
FOR i := 1 TO
DO WHILE

// A condition must be logical.
IF 1
  ? "no"
ENDIF

// An error inside a loop ends the whole loop and names the failing line.
FOR i := 1 TO 3
  ?? i
  IF i == 2
    ? undefined_name
  ENDIF
NEXT
?
? "i stopped at", i

// A syntax error in a statement continued over lines names its physical line and column.
? 1, ;
  2 +, ;
  3
total := 1 + ;
         (2 * ;
         3
? "on"

// ++ needs something to assign.
5++
? 1 + ++2

// A structure left open at the end of the script.
FOR k := 1 TO 2
  IF k == 1
    ? "unclosed"
