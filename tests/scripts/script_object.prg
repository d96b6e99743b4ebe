* ScriptObject: objects whose methods are blocks attached at run time.
o := ScriptObject{}
? o, IsMethodOf(o, #Notify)

// The block gets the object, then the message's arguments.
o:SetMethod(#Notify, {|self, nCode, uArg| self:Calls := self:Calls + 1, nCode != 2})
o:Calls := 0
? IsMethodOf(o, #Notify), IsMethodOf(o, #notify)
? o:Notify(2), o:Notify(3, "arg"), o:Calls

// Properties are created by assignment and hold any value.
o:Log := {}
o:SetMethod(#Record, {|self, cText| AAdd(self:Log, cText), ALen(self:Log)})
? o:Record("first"), o:Record("second")
? o:Log
o:Log := "replaced"
? o:Log

// A method may be replaced, and removed with NIL.
o:SetMethod("Answer", {|| 1})
? o:Answer()
o:SetMethod(#Answer, {|| 2})
? o:Answer()
o:SetMethod(#Answer, NIL)
? IsMethodOf(o, #Answer)

// Methods and properties belong to one object.
p := ScriptObject{}
? IsMethodOf(p, #Notify), IsInstanceOf(p, #ScriptObject), ClassName(p)

// A client that refuses moves and one that logs notifications.
veto := ScriptObject{}
veto:SetMethod(#Notify, {|self, nCode| nCode != 2})
logger := ScriptObject{}
logger:Seen := {}
logger:SetMethod(#Notify, {|self, nCode, uArg| AAdd(self:Seen, {nCode, uArg}), .T.})
clients := {logger, veto}
AEval(clients, {|c| c:Notify(2, NIL)})
AEval(clients, {|c| c:Notify(3, 1)})
? logger:Seen
? veto:Notify(2), veto:Notify(5)

// An object that handles errors.
handler := ScriptObject{}
handler:SetMethod(#Error, {|self, oErr| self:Last := oErr:Description, NIL})
old := ErrorBlock({|e| handler:Error(e)})
? o:Missing(), o:Nothing
? handler:Last
ErrorBlock(old)

// Unknown messages and properties fail as for any object.
? o:Missing()
? o:Nothing
o:SetMethod(42, {|| 1})
o:SetMethod(#Bad, "not a block")
? "end"
