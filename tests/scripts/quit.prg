* QUIT ends the script; nothing after it runs.
x := 1
? "before", x
IIf(x == 1, "yes", "no")
  quit   // any case, any indentation
? "after"
undefined_name
