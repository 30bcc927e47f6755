#pragma once
// A fixed set of results as the loading program writes them, for the tests
// of the result file: filled through the automation interface, so the same
// set goes into a local Results object or one across the bus.

#include "platform/automation/object.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <gtest/gtest.h>

namespace resultset {

// Fills the scalar results and the compartments.
void fill(automation::Dispatch& results);
// Fills a predicted equilibrium object.
void fillPredicted(automation::Dispatch& predicted);
// Fills an environment object and its objFourier; `skip` names members the
// object lacks.
void fillEnvironment(automation::Dispatch& environment, const QStringList& skip = {});

// The time in the header line of the expected files.
QDateTime fixedTime();

// The lines of a file with CR LF line ends; fails the check (empty list)
// when some line ends in a bare LF.
QStringList crlfLines(const QByteArray& content);
// The lines of an expected file (LF line ends).
QStringList expectedLines(const QString& name);

// Equal line lists, or the first line that differs.
::testing::AssertionResult sameLines(const QStringList& actual, const QStringList& expected);

// A local object read by member name: values that were put, and any other
// name is missing (438), as with an object that lacks the member.
class FakeObject : public automation::Dispatch {
public:
    automation::Variant invoke(const QString& name, uint16_t kinds, std::vector<automation::Variant>& args) override;
    void remove(const QString& name) { values_.remove(name.toLower()); }

private:
    QHash<QString, automation::Variant> values_;
};

// A fake environment object whose objFourier is already there.
std::shared_ptr<FakeObject> fakeEnvironment();

} // namespace resultset
