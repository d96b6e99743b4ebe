// Linking the files that register functions and classes.
//
// Functions (FunctionRegistrar) and classes (ClassDescriptor) register from
// file-level statics in the file that implements them. From a static library
// the linker takes only the members something refers to, and a file that
// nothing calls by name (a file of host functions, reached through the
// function table only) would be left out, its statics never run. So every
// file with registering statics ends, after the closing brace of its
// namespace, with the line
//
//   QDS_REGISTRATION_ANCHOR(<file stem>);
//
// and registration.cc lists the same stem. That list refers to every anchor,
// and the files that hold FindFunction and FindClass refer to the list
// (QDS_LINK_REGISTRATIONS), so a program that can look up a function or a
// class links every registering file, whatever it calls itself. A new
// registering file is one line at its bottom and one line in the list;
// the registration test fails when either is missing.
#pragma once

// Defines the anchor of a registering file; use once, at file scope.
#define QDS_REGISTRATION_ANCHOR(stem)  \
  namespace qds::registration_anchor { \
  extern const char stem;              \
  const char stem = 0;                 \
  }                                    \
  static_assert(true)

// Makes the file it is used in refer to every anchor; use once, at file scope.
#define QDS_LINK_REGISTRATIONS(user)    \
  namespace qds::registration_anchor {  \
  extern const char* const kAll[];      \
  extern const char* const* const user; \
  const char* const* const user = kAll; \
  }                                     \
  static_assert(true)
