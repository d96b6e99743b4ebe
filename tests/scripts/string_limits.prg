* Text builders refuse lengths past the longest string, before building.
? Len(Str(1, 10)), Len(StrZero(7, 5)), Len(Space(3)), Len(PadR("a", 4)), Len(Replicate("ab", 3))
? Str(1, 1.1e9)
? Str(1, 5e9)
? Str(1, 10, 2e9)
? StrZero(1, 1.1e9)
? Space(1.1e9)
? PadR("a", 2e9)
? PadL("a", 2e9)
? PadC("a", 2e9)
? Replicate("ab", 6e8)
? "done"
