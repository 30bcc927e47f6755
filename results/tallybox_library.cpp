/*
 * Builds, once and on first use, the automation description of the Tallybox type library: the
 * classes ResMain, Results and clsComp, their interfaces, and the two events of Results. The
 * _Results members are derived from ResultsTable, with each entry giving zero, one or two members.
 * resultsLayout also records which table entry lies behind each member position, so resultsEntryAt
 * can map a call back to its entry. The clsComp members come from CompFields in the same way. The
 * class accessors rely on the order in which library() adds the classes.
 */
#include "results/tallybox_library.h"

#include "platform/automation/object.h"
#include "results/comp.h"
#include "results/res_main.h"
#include "results/results.h"
#include "results/results_table.h"

namespace results {

using namespace automation;

namespace {

QString name(std::string_view text)
{
    // The length is passed explicitly because a string_view need not end in a null character.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// The value of a property put; the name only shows in introspection.
const QString PutValue = QStringLiteral("value");

struct ResultsLayout {
    std::vector<Member> members;
    // A Property entry takes two consecutive positions, and both map to the same table index.
    std::vector<std::size_t> entryOfPosition; // index: position - 1
};

const ResultsLayout& resultsLayout()
{
    // The lambda runs once, on first use; C++ makes the initialisation of a function-local static
    // thread-safe.
    static const ResultsLayout layout = [] {
        ResultsLayout l;
        for (std::size_t i = 0; i < EntryCount; ++i) {
            const Entry& e = ResultsTable[i];
            const int32_t id = dispIdOf(i);
            auto add = [&](Kind kind, std::vector<Param> params, uint16_t result) {
                // Positions are 1-based and count members, not entries. For example, a Property
                // entry followed by a Method entry gives positions 1 and 2 to the first entry and
                // 3 to the second. The put and get of a Property share one dispatch id.
                const int position = static_cast<int>(l.members.size()) + 1;
                l.members.push_back(Member{position, id, name(e.name), kind, std::move(params), result});
                l.entryOfPosition.push_back(i);
            };
            switch (e.shape) {
            case Shape::Property:
                add(PropertyPut, {{PutValue, e.type, true}}, code(VarType::Empty));
                add(PropertyGet, {}, e.type);
                break;
            case Shape::LetOnly:
                add(PropertyPut, {{PutValue, e.type, true}}, code(VarType::Empty));
                break;
            case Shape::Method: {
                std::vector<Param> params;
                for (const ParamDef& p : e.params)
                    params.push_back(Param{name(p.name), p.type, true});
                add(Method, std::move(params), e.type);
                break;
            }
            // A Private entry adds no member and takes no position, so from then on positions and
            // entry indices drift apart; only entryOfPosition links them.
            case Shape::Private:
                break;
            }
        }
        return l;
    }();
    return layout;
}

const Interface& resultsInterface()
{
    static const Interface i(QStringLiteral("_Results"), ResultsIid, resultsLayout().members);
    return i;
}

const EventInterface& resultsEvents()
{
    static const EventInterface e{QStringLiteral("__Results"),
                                  ResultsEventsIid,
                                  {{1, QStringLiteral("NewStressResults"), {}}, {2, QStringLiteral("NewStabResults"), {}}}};
    return e;
}

const Interface& resMainInterface()
{
    static const Interface i(QStringLiteral("_ResMain"), ResMainIid,
                             {{1, 0x68030000, QStringLiteral("ResObj"), PropertyGet, {}, code(VarType::Dispatch)}});
    return i;
}

const Interface& compInterface()
{
    static const Interface i = [] {
        std::vector<Member> members;
        for (std::size_t k = 0; k < std::size(CompFields); ++k) {
            const CompField& f = CompFields[k];
            // Ids fall by one per field, and positions rise by two. For example, field k = 2 gets
            // id FirstCompId - 2, with its put at position 5 and its get at 6.
            const int32_t id = FirstCompId - static_cast<int32_t>(k);
            const int position = static_cast<int>(2 * k) + 1;
            members.push_back(Member{position, id, name(f.name), PropertyPut, {{PutValue, f.type, true}},
                                     code(VarType::Empty)});
            members.push_back(Member{position + 1, id, name(f.name), PropertyGet, {}, f.type});
        }
        return Interface(QStringLiteral("_clsComp"), CompIid, std::move(members));
    }();
    return i;
}

} // namespace

const Library& library()
{
    static const Library lib = [] {
        Library l;
        l.name = QStringLiteral("Tallybox");
        l.libid = LibraryId;
        l.major = 3;
        l.minor = 0;
        l.classes.push_back(ClassInfo{QStringLiteral("ResMain"), ResMainClassId, QStringLiteral("Tallybox.ResMain"),
                                      true, &resMainInterface(), nullptr, [] {
                                          return std::shared_ptr<ServerObject>(makeObject<ResMain>(resMainClass()));
                                      }});
        // Results has no ProgID and no factory. It is the only class given an event interface.
        l.classes.push_back(ClassInfo{QStringLiteral("Results"), ResultsClassId, QString(), false,
                                      &resultsInterface(), &resultsEvents(), nullptr});
        l.classes.push_back(ClassInfo{QStringLiteral("clsComp"), CompClassId, QStringLiteral("Tallybox.clsComp"),
                                      true, &compInterface(), nullptr, [] {
                                          return std::shared_ptr<ServerObject>(makeObject<ClsComp>(compClass()));
                                      }});
        return l;
    }();
    return lib;
}

const ClassInfo& resMainClass()
{
    // Indices 0, 1 and 2 follow the push order in library(), so reordering the pushes there
    // changes what each accessor returns.
    return library().classes.at(0);
}

const ClassInfo& resultsClass()
{
    return library().classes.at(1);
}

const ClassInfo& compClass()
{
    return library().classes.at(2);
}

std::size_t resultsEntryAt(int position)
{
    // at() throws std::out_of_range for a position past the last member. Position 0 or below
    // converts to a huge size_t and throws as well.
    return resultsLayout().entryOfPosition.at(static_cast<std::size_t>(position - 1));
}

} // namespace results
