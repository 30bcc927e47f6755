#pragma once
// The identity of the results store: the type library Tallybox with the
// classes ResMain, Results and clsComp, their interfaces and the events of
// Results. Clients bind to these identifiers, so they never change.

#include "platform/automation/members.h"

#include <cstddef>

namespace results {

inline const QString LibraryId = QStringLiteral("{10776E54-BD97-44F4-9E1C-7800FB01B48A}");
inline const QString ResMainClassId = QStringLiteral("{B5F44C5F-D578-4477-8D60-0077A81424DC}");
inline const QString ResMainIid = QStringLiteral("{3ACF07AF-C6EC-4549-B126-8A6B207D2193}");
inline const QString ResultsClassId = QStringLiteral("{4E96F9D3-3C26-4BEC-A34A-D2999988183C}");
inline const QString ResultsIid = QStringLiteral("{5AE17B22-68C8-4CED-A448-7C758D796DF9}");
inline const QString ResultsEventsIid = QStringLiteral("{88346341-DAC4-4702-9988-06D99C3F242E}");
inline const QString CompClassId = QStringLiteral("{9F8E260E-97CC-4DDB-83BC-3EAF5B214BD4}");
inline const QString CompIid = QStringLiteral("{2994B74E-7BFB-430B-B73A-F9F9F8AFC39E}");

const automation::Library& library();

const automation::ClassInfo& resMainClass();
const automation::ClassInfo& resultsClass();
const automation::ClassInfo& compClass();

// The entry of the _Results table behind an interface position.
std::size_t resultsEntryAt(int position);

} // namespace results
