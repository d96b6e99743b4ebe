// HyperLabel: the name, caption, description and help context of a server,
// a field or a status.
//
// A HyperLabel is made from a name (a SYMBOL, a STRING, or another HyperLabel
// whose name it takes) and optionally a caption, a description and a help
// context. The name is kept twice: as the text it was given in (`Name`, so a
// field named "Customer" keeps its letter case) and as the interned symbol
// (`NameSym`, upper-case), through which fields are looked up. A caption that
// is not given defaults to the name's text; an explicit "" stays empty.
// Caption, description and help context can be reassigned; the name cannot.
//
// Class symbol HYPERLABEL. Messages: Init(uName, cCaption, cDescription,
// uHelpContext); accesses NameSym, Name, Caption, Description, HelpContext;
// assigns Caption, Description, HelpContext.
#pragma once

#include <string_view>

#include "host/runtime/class.h"
#include "host/runtime/usual.h"

namespace qds {

class HyperLabel : public Object {
 public:
  HyperLabel() noexcept : Object(ClassInfo()) {}

  // Sets the label from its arguments (see above). A name that is not a
  // SYMBOL, STRING, HyperLabel or NIL, or a caption or description that is
  // not a STRING or NIL, raises an argument error and leaves the label as
  // it was. Returns the label.
  virtual Usual Init(Args args);

  Symbol NameSym() const noexcept { return nameSym_; }
  const Usual& Name() const noexcept { return cName_; }
  const Usual& Caption() const noexcept { return cCaption_; }
  const Usual& Description() const noexcept { return cDescription_; }
  const Usual& HelpContext() const noexcept { return uHelpContext_; }

  // Assigns take a STRING (NIL stores ""); other kinds raise an argument
  // error and change nothing. Each returns the value assigned.
  Usual SetCaption(const Usual& caption);
  Usual SetDescription(const Usual& description);
  Usual SetHelpContext(const Usual& helpContext);

  static const ClassDescriptor& ClassInfo();

 protected:
  explicit HyperLabel(const ClassDescriptor& cls) noexcept : Object(cls) {}

 private:
  Symbol nameSym_;
  Usual cName_ = Usual("");
  Usual cCaption_ = Usual("");
  Usual cDescription_ = Usual("");
  Usual uHelpContext_;
};

// A new, initialised HyperLabel (same rules as Init).
Ref<HyperLabel> MakeHyperLabel(const Usual& name, const Usual& caption = Usual(), const Usual& description = Usual(),
                               const Usual& helpContext = Usual());
// A HyperLabel taken from an argument that names one: the same label when
// `name` is a HyperLabel, otherwise a new label made from `name`.
Ref<HyperLabel> HyperLabelFrom(const Usual& name);

}  // namespace qds
