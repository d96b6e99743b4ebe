* Relations: DBServer children that follow their parent (a chain of three,
* a selective child, a child in natural order), and work areas related with
* DbSetRelation.
DbCreate("owners", {{"NAME", "C", 8, 0}, {"CITY", "C", 8, 0}})
DbCreate("pets", {{"OWNER", "C", 8, 0}, {"PET", "C", 8, 0}})
DbCreate("toys", {{"PET", "C", 8, 0}, {"TOY", "C", 8, 0}})
o := DBServer{"owners"}
AEval({{"ann", "york"}, {"bob", "kent"}, {"cy", "hull"}}, {|r| o:Append(), o:NAME := r[1], o:CITY := r[2]})
p := DBServer{"pets"}
AEval({{"ann", "rex"}, {"cy", "tom"}, {"ann", "kit"}}, {|r| p:Append(), p:OWNER := r[1], p:PET := r[2]})
t := DBServer{"toys"}
AEval({{"rex", "ball"}, {"tom", "rope"}, {"kit", "yarn"}}, {|r| t:Append(), t:PET := r[1], t:TOY := r[2]})
? "orders:", p:CreateOrder("OWNER", "pets_owner", "OWNER"), t:CreateOrder("PET", "toys_pet", "PET")
? "seek kit:", t:Seek("kit"), t:RecNo, "soft l:", t:Seek("l", .T.), Trim(t:PET), "keys:", t:OrderKeyCount()
? "relate:", o:SetRelation(p, #NAME), p:SetRelation(t, "PET"), o:Relation(1), p:Relation(1), Len(o:Children)
o:GoTop()
DO WHILE !o:EoF
  ? Trim(o:NAME), Trim(p:PET), Trim(t:TOY), p:EoF, t:EoF
  o:Skip()
ENDDO
? "parent at end:", o:EoF, p:EoF, t:EoF
? "cleared:", o:ClearRelation(), Len(o:Children), o:Relation(1)
? "selective:", o:SetSelectiveRelation(p, #NAME)
o:GoTop()
seen := {}
p:GoTop()
DO WHILE !p:EoF
  AAdd(seen, Trim(p:PET))
  p:Skip()
ENDDO
? "ann's pets:", seen, p:OrderKeyCount()
o:Skip()
p:GoTop()
? "bob's pets:", p:EoF, p:OrderKeyCount()
? "child closed:", p:Close(), Len(o:Children), o:GoTop()
? "bad relation:", o:SetRelation(t, NIL, "NAME +"), o:ErrInfo:GenCode
* An array server as the child of a table server.
a := qArrayServer{{{"WHO", "C", 8, 0}, {"VISIT", "C", 8, 0}}, {{"cy", "monday"}, {"ann", "friday"}, {"cy", "sunday"}}}
a:CreateOrder("WHO")
? "array child:", o:SetRelation(a, {|s| Trim(s:NAME)}), Trim(a:VISIT)
o:GoTo(3)
? "cy:", a:RecNo, Trim(a:VISIT)
o:GoTo(2)
? "bob:", a:EoF
? "selective array child:", o:ClearRelation(), o:SetSelectiveRelation(a, {|s| Trim(s:NAME)})
o:GoTo(3)
seen := {}
a:GoTop()
DO WHILE !a:EoF
  AAdd(seen, Trim(a:VISIT))
  a:Skip()
ENDDO
? "cy's visits:", seen
o:ClearRelation()
* A cycle through servers of both kinds is refused, whichever closes it.
? "table to array:", o:SetRelation(a, {|s| Trim(s:NAME)})
a:SetRelation(o, "WHO")
o:ClearRelation()
? "array to table:", a:SetRelation(o, "WHO"), "back:", o:SetRelation(a, {|s| Trim(s:NAME)}), o:ErrInfo:GenCode
a:ClearRelation()
t:Close()
o:Close()
* Work areas.
DbUseArea(.T., , "pets")
OrdListAdd("pets_owner")
DbUseArea(.T., , "owners")
DbSetRelation("PETS", {|| NAME}, "NAME")
? "area relation:", DbRelation(1), DbRSelect(1), DbRelation(2), DbRSelect(2)
inPets := {|b| DbSelectArea("PETS"), x := Eval(b), DbSelectArea("OWNERS"), x}
? "ann:", Eval(inPets, {|| RecNo()}), PETS->PET
DbGoto(3)
? "cy:", Eval(inPets, {|| RecNo()}), PETS->PET
DbSkip(-1)
? "bob:", Eval(inPets, {|| Eof()})
DbClearRelation()
DbGoTop()
? "cleared:", DbRelation(1), Eval(inPets, {|| Eof()})
? "a cycle:", DbSelectArea("PETS"), DbSetRelation("OWNERS", {|| OWNER}), DbSetRelation("PETS", {|| OWNER})
DbCloseAll()
