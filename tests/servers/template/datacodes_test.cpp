// Looking codes up in the data-code table: exact, case-sensitive codes,
// the draught tags, and a code's own grid column against the one it marks.
#include "servers/template/datacodes.h"

#include <gtest/gtest.h>

namespace {

// Codes differ by case: UN reads into the ullage slot, while un is a row of its own whose
// direction is Write.
TEST(DataCodes, LookUpIsExactAndCaseSensitive)
{
    ASSERT_NE(servers::findDataCode(QStringLiteral("UN")), nullptr);
    EXPECT_EQ(servers::findDataCode(QStringLiteral("UN"))->slot, core::Quantity::Ullage);
    EXPECT_EQ(servers::findDataCode(QStringLiteral("un"))->direction, servers::Direction::Write);
    // Near misses of real codes (other case, a trailing space, a prefix) and the empty text find
    // no row.
    for (const char* code : {"Un", "UN ", "U", "", "XX", "wc", "F5"})
        EXPECT_EQ(servers::findDataCode(QString::fromLatin1(code)), nullptr) << code;
    // Every row is found by its own code.
    for (const servers::DataCode& row : servers::DataCodes)
        EXPECT_EQ(servers::findDataCode(QString::fromLatin1(row.code.data(), qsizetype(row.code.size()))), &row);
}

TEST(DataCodes, DraughtTags)
{
    struct Case {
        const char* tag;
        std::optional<core::Ship> ship;
    };
    // Only the four upper-case draught tags give a draught; other case, longer tags and other ship
    // tags such as TR give an empty optional.
    const Case cases[] = {
        {"DA", core::Ship::DraftAft}, {"DF", core::Ship::DraftFore}, {"DS", core::Ship::DraftStb},
        {"DP", core::Ship::DraftPort}, {"da", {}}, {"DF1", {}}, {"TR", {}}, {"T1", {}}, {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(servers::draughtOfTag(QString::fromLatin1(c.tag)), c.ship) << c.tag;
}

TEST(DataCodes, OwnColumnAndMarkedColumn)
{
    struct Case {
        const char* code;
        int own;
        int marked;
    };
    // gridCodeIndex is a code's own grid column, gridColumnMarkedBy the one it marks: ship codes
    // own none but mark an innage column (DA index 2, sf index 23), and WC, TO and uh mark none.
    const Case cases[] = {
        {"UN", 0, 0}, {"TN", 20, 20}, {"un", 21, 21}, {"vp", 31, 31}, {"DA", -1, 2}, {"sf", -1, 23},
        {"WC", -1, -1}, {"TO", -1, -1}, {"uh", -1, -1}, {"XX", -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(servers::gridCodeIndex(QString::fromLatin1(c.code)), c.own) << c.code;
        EXPECT_EQ(servers::gridColumnMarkedBy(QString::fromLatin1(c.code)), c.marked) << c.code;
    }
}

} // namespace
