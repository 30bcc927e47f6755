#pragma once
// The one shared Results object of the store: the loading program's latest
// scalar results, the strength, GZ and over-load-limit tables, the
// compartment records, the two result events and the XML result file.
// Clients cannot create it; they reach it through ResMain.ResObj.

#include "platform/automation/object.h"
#include "results/comp.h"
#include "results/results_table.h"

#include <QDateTime>
#include <QHash>
#include <array>
#include <vector>

namespace results {

class Results : public automation::ServerObject {
public:
    explicit Results(const automation::ClassInfo& cls);

    automation::Variant callMember(const automation::Member& member, std::vector<automation::Variant>& args) override;

    // The stored value of a property, by its entry in ResultsTable (field("DraftFP")).
    const automation::Variant& value(std::size_t entry) const { return values_.at(entry); }

    // Writes the result file with `now` in its header. An empty resultFile
    // becomes the default path. Raises the error that stopped the writing;
    // the earlier file then stays as it was.
    void createXmlStabResults(QString& resultFile, bool dqtTags, bool envTags, const QDateTime& now);

    // The value rounded to numDec decimals through its text (-1: unchanged).
    static double fm(const automation::Variant& value, int16_t numDec);

    const std::vector<CompRecord>& compartments() const { return compartments_; }
    // The calculation angles: no member hands them back.
    const automation::Array& calcAngles() const { return calcAngles_; }

private:
    // RopName as a number, then SF, BM, SFperc, BMper, SFlimpos, SFlimneg,
    // BMlimpos and BMlimneg: the order of the arguments after RopName.
    using StrengthPoint = std::array<double, 9>;
    static constexpr int32_t LastReadoutPoint = 100;

    void setStrData(std::vector<automation::Variant>& args);
    void getStrData(std::vector<automation::Variant>& args);
    void compAdd(std::vector<automation::Variant>& args);
    void setExeededLoadLimitTanks(std::vector<automation::Variant>& args);
    void getExeededLoadLimitTank(std::vector<automation::Variant>& args);
    void setGZSplinedReadoutpoints(std::vector<automation::Variant>& args);
    void setGZCalculationAngles(std::vector<automation::Variant>& args);
    // Arms: the first entry of that angle; areas: every entry of that angle.
    void gzArm(std::vector<automation::Variant>& args, bool set);
    void gzArea(std::vector<automation::Variant>& args, bool set);

    std::vector<automation::Variant> values_; // by entry of ResultsTable
    std::array<StrengthPoint, LastReadoutPoint + 1> strength_{};

    int32_t readoutCount_ = 0;
    automation::Array readoutAngles_; // the three share the caller's bounds
    automation::Array readoutArms_;
    automation::Array readoutAreas_;
    int32_t calcAngleCount_ = 0;
    automation::Array calcAngles_;

    int32_t overLimitCount_ = 0;
    automation::Array overLimitTanks_; // from index 1

    std::vector<CompRecord> compartments_; // in the order first added
    QHash<int32_t, std::size_t> compartmentIndex_;

    QString damageInfo_; // kept between result files
};

} // namespace results
