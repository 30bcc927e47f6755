#pragma once
// A stand-in for the loading program's class "clsHX" (test tooling). Its
// Results object's SetTallybox brings the results store (Tallybox.ResMain)
// up to date with a staged strength table and HasSF, as the loading program
// hands its results over: what changed since its last hand-over goes, and
// everything goes to a store made anew after the last one has gone. Test
// controls on clsHX: StagePoint stages a read-out point, HasSF the flag to
// hand over, SetTallyboxCalls counts the calls, FailSetTallybox makes them
// fail, DelayMs makes them wait (serving other calls meanwhile),
// ResultsNothing makes Results hand back Nothing.

#include "platform/automation/members.h"

namespace hxstandin {

const automation::Library& library();

} // namespace hxstandin
