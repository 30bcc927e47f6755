#pragma once
// A stand-in for the loading program's class "clsHX" (test tooling). Its
// Results object's SetTallybox hands the staged strength table and HasSF
// over to the results store (Tallybox.ResMain), all of it at every call, as
// the loading program hands its latest results over; a store that has gone
// is made again. Test controls on clsHX: StagePoint stages a read-out
// point, HasSF the flag to hand over, SetTallyboxCalls counts the calls,
// FailSetTallybox makes them fail, DelayMs makes them wait (serving other
// calls meanwhile), ResultsNothing makes Results hand back Nothing.

#include "platform/automation/members.h"

namespace hxstandin {

const automation::Library& library();

} // namespace hxstandin
