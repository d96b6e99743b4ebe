// qdbSeek: a seek on the selected work area that can land on the last
// record of a key whatever the area's driver offers.
//
// The drivers that find the last match themselves ("DBFCDX", "AXDBFCDX",
// "ADSADT", compared upper-cased) are asked to through the area's scope
// information (VODBSetScope with only its last flag set), which is cleared
// again after a successful seek; a failure of the area there is raised as a
// data error (function symbol DBSEEK) through the error block, and the
// block's TRUE answer makes the result VODBFound(). Every other driver seeks
// the first match; for the last one without soft seek it soft-seeks the
// value just past the key (qValueIncrease, qValueDecrease in a descending
// order), steps back one record and compares that record's key with `=`,
// going to the phantom record when it does not match. A soft seek for the
// last match is a plain soft seek on those drivers. A NIL key is sought as
// "". The function neither selects nor restores a work area: callers select
// the area first. Registered as the script function qdbSeek(uKey,
// lSoftSeek, lLast).
#pragma once

#include "host/runtime/usual.h"

namespace qds {

// Answers whether a record with the key was found (the area's Found, or the
// emulated comparison).
bool dd_qdbSeek(const Usual& key, bool soft, bool last);

}  // namespace qds
