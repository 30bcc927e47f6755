/*
 * Looks up rows in the DataCodes table by exact code text. Each function takes the first matching
 * row and answers nullopt or -1 when no row matches.
 */
#include "servers/template/datacodes.h"

namespace servers {

const DataCode* findDataCode(const QString& code)
{
    for (const DataCode& row : DataCodes)
        if (code == QLatin1String(row.code.data(), qsizetype(row.code.size())))
            return &row;
    return nullptr;
}

std::optional<core::Ship> draughtOfTag(const QString& tag)
{
    const DataCode* row = findDataCode(tag);
    // Only rows flagged draughtTag give their ship.
    if (row && row->draughtTag)
        return row->ship;
    return std::nullopt;
}

int gridCodeIndex(const QString& code)
{
    const DataCode* row = findDataCode(code);
    // A code counts only if its grid header is non-empty; gridColumnMarkedBy returns the column of
    // any known code.
    return row && !row->grid.header.empty() ? row->grid.column : -1;
}

int gridColumnMarkedBy(const QString& code)
{
    const DataCode* row = findDataCode(code);
    return row ? row->grid.column : -1;
}

} // namespace servers
