#include "core/core.h"

namespace core {

int32_t CompIdIndex::at(int32_t compId) const
{
    auto it = entries.find(compId);
    return it == entries.end() ? 0 : it->second;
}

void Core::CreateCompIDToIndexArray()
{
    state.Section = QStringLiteral("CreateCompIDToIndexArray");
    if (!state.Tanks)
        runtime::raise(runtime::err::SubscriptOutOfRange);
    const std::vector<TankRecord>& tanks = *state.Tanks;
    int32_t largest = 0;
    for (const TankRecord& t : tanks)
        largest = std::max(largest, t.CompID);

    // Sparse: the index costs one entry per tank, whatever the CompIDs are.
    CompIdIndex index;
    index.dimensioned = true;
    index.upperBound = largest;
    bool negative = false;
    for (std::size_t j = 0; j < tanks.size(); ++j) {
        if (tanks[j].CompID < 0) {
            negative = true; // reported below, after every other tank is indexed
            continue;
        }
        index.entries[tanks[j].CompID] = static_cast<int32_t>(j); // a later tank with the same CompID wins
    }
    state.CompIDToIndex = std::move(index);
    if (negative)
        runtime::raise(runtime::err::SubscriptOutOfRange);
}

int32_t Core::SearchCompID(int32_t compId)
{
    const CompIdIndex& index = state.CompIDToIndex;
    if (!index.dimensioned)
        runtime::raise(runtime::err::SubscriptOutOfRange);
    QString piece;
    if (compId > index.upperBound)
        piece = QStringLiteral(" which is out of bounds!");
    else if (compId < 0)
        piece = QStringLiteral(" which is lower than 0 (zero)!");
    else if (index.at(compId) <= 0)
        piece = QStringLiteral(" It does NOT exist in SDfile!");
    else
        return index.at(compId);
    // One client's wrong CompID must not end the server for every client:
    // the fatal line is logged and the caller gets error 9.
    const QString text = QStringLiteral("Tried to adress CompID: ") + QString::number(compId) + piece;
    WriteLog(QStringLiteral("FATAL ERROR - Section: Search CompID. ") + text, 1);
    runtime::raise(runtime::err::SubscriptOutOfRange, {}, text);
}

bool Core::ExistsCompID(int32_t compId) const
{
    const CompIdIndex& index = state.CompIDToIndex;
    if (!index.dimensioned)
        runtime::raise(runtime::err::SubscriptOutOfRange);
    if (compId > index.upperBound || compId < 0)
        return false;
    return index.at(compId) > 0;
}

TankRecord& Core::tankAt(int32_t index)
{
    if (!state.Tanks || index < 0 || index >= static_cast<int32_t>(state.Tanks->size()))
        runtime::raise(runtime::err::SubscriptOutOfRange);
    return (*state.Tanks)[static_cast<std::size_t>(index)];
}

} // namespace core
