#pragma once
// What the starter form knows of the online servers' type library Gaugeway:
// the class it creates and the interfaces it calls by position. Early-bound
// calls depend on these identifiers and on the members' order.

#include <QString>

namespace kindler::gaugeway {

inline const QString LibraryName = QStringLiteral("Gaugeway");
inline const QString ConnectorClassName = QStringLiteral("Connector");
inline const QString ConnectorClsid = QStringLiteral("{DFC78D5D-442E-11D3-85BF-0060087360B5}");
inline const QString ConnectorIid = QStringLiteral("{DFC78D5C-442E-11D3-85BF-0060087360B5}"); // _Connector
inline const QString OnlineIid = QStringLiteral("{DFC78D59-442E-11D3-85BF-0060087360B5}");    // _objOnline

// Positions in the interfaces' tables of functions.
inline constexpr int GetOnlineObjPosition = 1; // _Connector, property get
inline constexpr int StartOnlinePosition = 2;  // _objOnline
inline constexpr int StopOnlinePosition = 3;   // _objOnline

static_assert(GetOnlineObjPosition == 1 && StartOnlinePosition == 2 && StopOnlinePosition == 3);

} // namespace kindler::gaugeway
