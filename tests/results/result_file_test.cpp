// The XML result file of a local Results object, with local objects in place
// of the loading program's predicted equilibrium and environment.
#include "platform/runtime/appinfo.h"
#include "platform/runtime/error.h"
#include "platform/runtime/numbers.h"
#include "results/res_main.h"
#include "results/results.h"
#include "tests/results/result_set.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace automation;

namespace {

// Each test starts from a reset store state and the shared Results object, with US English as the
// user locale so number and time texts match the expected files; every write goes to result.txt in
// a temporary folder that goes away with the fixture.
class ResultFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clearing the store state before asking for the shared Results gives each test a store
        // holding only its initial values, which AFreshStoreWritesItsInitialValues depends on.
        results::storeState() = {};
        store = results::sharedResults();
        runtime::setUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        path = dir.filePath(QStringLiteral("result.txt"));
    }
    // The locale, the program-folder override and the store are undone here so that the next test
    // does not start with them.
    void TearDown() override
    {
        runtime::resetUserLocale();
        runtime::setProgramFolderOverride(QString());
        results::storeState() = {};
    }

    // Puts the full result set into the store and fills the two objects, then hands them to the
    // store under the member names the writer reads them from; without these two puts the FINEQU
    // and NAV blocks are left out even when their tags are asked for.
    void fillAll()
    {
        resultset::fill(*store);
        resultset::fillPredicted(*predicted);
        resultset::fillEnvironment(*environment);
        store->put(QStringLiteral("PredObjectPointer"), Variant(DispatchPtr(predicted)));
        store->put(QStringLiteral("EnviromentObjectPointer"), Variant(DispatchPtr(environment)));
    }

    // Writes with the fixed time, so the header line matches the expected files, and reads the
    // result back; a copy of path is handed over so the fixture's path stays the same whatever the
    // call does with the name it is given.
    QStringList write(bool dqtTags, bool envTags)
    {
        QString file = path;
        store->createXmlStabResults(file, dqtTags, envTags, resultset::fixedTime());
        return lines();
    }

    // An unreadable file or any bare LF line end gives an empty list, so a following comparison
    // fails instead of passing on part of the content.
    QStringList lines() const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? resultset::crlfLines(f.readAll()) : QStringList();
    }

    // Adds one compartment through CompAdd in the order clients use: id, code, name "Tank <code>",
    // level 0, flow, weight, density 1.0, type 1, type name "Type" and the damage flag; the name
    // is what DQTINFO quotes.
    void addComp(int32_t id, const char* code, double flow, double weight, bool damage)
    {
        store->call(QStringLiteral("CompAdd"),
                    {Variant(id), Variant(QString::fromUtf8(code)), Variant(QStringLiteral("Tank ") + QString::fromUtf8(code)),
                     Variant(0.0), Variant(flow), Variant(weight), Variant(1.0), Variant(int32_t(1)),
                     Variant(QStringLiteral("Type")), Variant(damage)});
    }

    QTemporaryDir dir;
    QString path;
    std::shared_ptr<results::Results> store;
    // Starts with no members; reading any member that was not put raises NotSupported.
    std::shared_ptr<resultset::FakeObject> predicted = std::make_shared<resultset::FakeObject>();
    // Comes with objFourier already put, which fillEnvironment reads before it fills the Fourier
    // values.
    std::shared_ptr<resultset::FakeObject> environment = resultset::fakeEnvironment();
};

} // namespace

TEST_F(ResultFile, FullResultSetUnderEnglishAndGermanLocales)
{
    fillAll();
    EXPECT_TRUE(resultset::sameLines(write(true, true), resultset::expectedLines(QStringLiteral("results_en.txt"))));

    // Only the user locale changes between the two writes; the second write replaces the first
    // file at the same path.
    runtime::setUserLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_TRUE(resultset::sameLines(write(true, true), resultset::expectedLines(QStringLiteral("results_de.txt"))));
}

TEST_F(ResultFile, HeaderTimeAndNegativeZeroFollowTheLocale)
{
    // The locale's time separator between hour and minute; a negative value
    // that rounds to zero keeps its sign.
    store->put(QStringLiteral("Heel"), Variant(-0.001));
    // Written with no decimals, -0.4 rounds to zero and still shows as "-0 t"; FM, by contrast,
    // turns a negative value that rounds to zero into plain zero.
    store->put(QStringLiteral("DWT"), Variant(-0.4));
    const struct {
        QLocale locale;
        const char* header;
        const char* heel;
        const char* deadweight;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "<STAB lastupdated=\"24-03-07 14:05\">",
         "  <HEEL>-0.00 Deg</HEEL>", "  <EDW>-0 t</EDW>"},
        {QLocale(QLocale::Finnish, QLocale::Finland), "<STAB lastupdated=\"24-03-07 14.05\">",
         "  <HEEL>-0,00 Deg</HEEL>", "  <EDW>-0 t</EDW>"},
    };
    // Example for the fixed time 2024-03-07 14:05:31: the header reads 24-03-07 followed by 14:05
    // in English and 14.05 in Finnish, with the seconds dropped.
    for (const auto& c : cases) {
        runtime::setUserLocale(c.locale);
        const QStringList lines = write(false, false);
        ASSERT_GE(lines.size(), 2);
        // The first line is the XML declaration, so the header is the second.
        EXPECT_EQ(lines.at(1), QString::fromLatin1(c.header));
        EXPECT_TRUE(lines.contains(QString::fromLatin1(c.heel))) << c.heel;
        EXPECT_TRUE(lines.contains(QString::fromLatin1(c.deadweight))) << c.deadweight;
    }
}

TEST_F(ResultFile, AFreshStoreWritesItsInitialValues)
{
    EXPECT_TRUE(resultset::sameLines(write(false, false), resultset::expectedLines(QStringLiteral("results_fresh.txt"))));
    // Tags asked for, but no objects and no compartments: the same file.
    EXPECT_TRUE(resultset::sameLines(write(true, true), resultset::expectedLines(QStringLiteral("results_fresh.txt"))));
}

TEST_F(ResultFile, OptionalBlocksFollowTheTagsAndTheObjects)
{
    fillAll();
    const QStringList full = write(true, true);
    const QStringList plain = write(false, false);
    EXPECT_TRUE(full.contains(QStringLiteral(" <FINEQU>")));
    EXPECT_TRUE(full.contains(QStringLiteral(" <NAV>")));
    EXPECT_FALSE(plain.contains(QStringLiteral(" <FINEQU>")));
    EXPECT_FALSE(plain.contains(QStringLiteral(" <NAV>")));
    // The file without the two blocks, DAMAGE back to "NO" and DQTINFO
    // repeating the last text that was built.
    QStringList expected = full;
    // The erase end is exclusive, hence the + 1 that takes the closing tag along; the indices come
    // from full here because expected is still equal to it.
    expected.erase(expected.begin() + full.indexOf(QStringLiteral(" <FINEQU>")),
                   expected.begin() + full.indexOf(QStringLiteral(" </FINEQU>")) + 1);
    // After the first erase the lines have shifted, so this range is looked up in expected itself.
    expected.erase(expected.begin() + expected.indexOf(QStringLiteral(" <NAV>")),
                   expected.begin() + expected.indexOf(QStringLiteral(" </NAV>")) + 1);
    // The damage numbers match the last flows divided by 60, with one decimal: WB1 at 90 gives 1.5
    // and FP at 30 gives 0.5.
    expected.replace(expected.indexOf(QStringLiteral("  <DAMAGE>WB1:1.5 m3/mFP:0.5 m3/m</DAMAGE>")),
                     QStringLiteral("  <DAMAGE>NO</DAMAGE>"));
    EXPECT_TRUE(resultset::sameLines(plain, expected));

    // A cleared object reference drops its block even with the tags.
    store->put(QStringLiteral("PredObjectPointer"), Variant(DispatchPtr()));
    store->put(QStringLiteral("EnviromentObjectPointer"), Variant(DispatchPtr()));
    const QStringList cleared = write(true, true);
    EXPECT_FALSE(cleared.contains(QStringLiteral(" <FINEQU>")));
    EXPECT_FALSE(cleared.contains(QStringLiteral(" <NAV>")));
    // DAMAGE follows the tags, not the objects, so it keeps its text here.
    EXPECT_TRUE(cleared.contains(QStringLiteral("  <DAMAGE>WB1:1.5 m3/mFP:0.5 m3/m</DAMAGE>")));
}

TEST_F(ResultFile, DamageTextsAndTankList)
{
    // Compartments, none damaged: both damage elements empty.
    addComp(1, "DB1", 120, 0, false);
    addComp(2, "DB2", 0, 0, false);
    QStringList file = write(true, false);
    EXPECT_TRUE(file.contains(QStringLiteral("  <DAMAGE></DAMAGE>")));
    EXPECT_TRUE(file.contains(QStringLiteral("   <DQTINFO></DQTINFO>")));
    // Every weight 0: an empty tank list.
    const qsizetype tanks = file.indexOf(QStringLiteral(" <TANKS>"));
    ASSERT_GE(tanks, 0);
    EXPECT_EQ(file.value(tanks + 1), QStringLiteral(" </TANKS>"));

    // A damaged compartment with weight 0 still counts for the damage texts.
    addComp(2, "DB2", 45, 0, true);
    file = write(true, false);
    EXPECT_TRUE(file.contains(QStringLiteral("  <DAMAGE>DB2:0.8 m3/m</DAMAGE>")));
    // The DQTINFO line has no closing tag because its value goes on over further lines.
    EXPECT_TRUE(file.contains(QStringLiteral("   <DQTINFO>Water ingress in Tank DB2 0.8 m3/m")));
    EXPECT_EQ(file.value(file.indexOf(QStringLiteral(" <TANKS>")) + 1), QStringLiteral(" </TANKS>"));
}

TEST_F(ResultFile, ACompartmentCodeWithASlashClosesALevel)
{
    // The slash makes A/B close a level: from its closing tag on, the lines sit one space further
    // left than they otherwise would, so </A/B>, <C> and </TANKS> start at the margin.
    addComp(1, "A/B", 0, 10, false);
    addComp(2, "C", 0, 20, false);
    const QStringList file = write(false, false);
    const qsizetype tanks = file.indexOf(QStringLiteral(" <TANKS>"));
    ASSERT_GE(tanks, 0);
    const QStringList expected{
        QStringLiteral(" <TANKS>"),        QStringLiteral(" <A/B>"),         QStringLiteral(" <Weight>10.0 t</Weight>"),
        QStringLiteral(" <Flow>0.0 m3h</Flow>"), QStringLiteral(" <Dens>1.0000 tm3</Dens>"),
        QStringLiteral(" <Type>Type</Type>"), QStringLiteral("</A/B>"),       QStringLiteral("<C>"),
        QStringLiteral(" <Weight>20.0 t</Weight>"), QStringLiteral(" <Flow>0.0 m3h</Flow>"),
        QStringLiteral(" <Dens>1.0000 tm3</Dens>"), QStringLiteral(" <Type>Type</Type>"),
        QStringLiteral("</C>"),            QStringLiteral("</TANKS>"),
    };
    EXPECT_EQ(file.mid(tanks, expected.size()), expected);
    // The depth never goes below the left margin.
    EXPECT_EQ(file.value(tanks + expected.size()), QStringLiteral("<DWSUM>"));
    EXPECT_EQ(file.last(), QStringLiteral("</STAB>"));
}

TEST_F(ResultFile, AMissingMemberLeavesTheEarlierFileWhole)
{
    fillAll();
    // The first write gives the file that must survive the failed second one.
    write(true, true);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    // The environment now lacks WaveHight, so reading it raises NotSupported while the file is
    // being built.
    environment->remove(QStringLiteral("WaveHight"));
    QString file = path;
    QString description;
    try {
        store->createXmlStabResults(file, true, true, resultset::fixedTime().addDays(1));
        FAIL() << "no error";
    } catch (const runtime::Error& e) {
        EXPECT_EQ(e.number(), runtime::err::NotSupported);
        description = e.description();
    }
    EXPECT_EQ(description, runtime::Error::standardText(runtime::err::NotSupported));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    // Hidden files are listed too, so no partly written file may be left beside result.txt.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("result.txt")});

    // A folder that does not exist.
    QString nowhere = dir.filePath(QStringLiteral("missing/result.txt"));
    try {
        store->createXmlStabResults(nowhere, false, false, resultset::fixedTime());
        FAIL() << "no error";
    } catch (const runtime::Error& e) {
        EXPECT_EQ(e.number(), runtime::err::PathNotFound);
    }
}

namespace {

// The error number of writing the result file to `file`, or 0.
int writeError(results::Results& store, QString file)
{
    // file is a copy, so the caller's name is never changed; success gives 0.
    try {
        store.createXmlStabResults(file, false, false, resultset::fixedTime());
    } catch (const runtime::Error& e) {
        return e.number();
    }
    return 0;
}

// Runs `work` in a child process under an ordinary user's rights (root
// writes any file, whatever its mode) and gives back its exit code.
int asOrdinaryUser(const std::function<int()>& work)
{
    // When run as root, the child drops its supplementary groups, then its group, then its user,
    // because after setuid it could no longer change the other two; if a drop fails it exits with
    // 255. When not run as root, the child keeps its rights. _exit keeps the child from running
    // the parent's exit handlers and test teardown.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(255);
        ::_exit(work());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // 254 stands for a child that did not end through exit, such as one killed by a signal; only
    // the low eight bits of work()'s result reach here.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 254;
}

QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeContent(const QString& path, const QByteArray& content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

} // namespace

TEST_F(ResultFile, OnlyARegularFileTheProcessMayWriteIsReplaced)
{
    // A pipe (as a device node would) stays what it is.
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    // The writer refuses the pipe, and lstat, which does not follow links, shows the node is still
    // a pipe rather than a new regular file.
    EXPECT_EQ(writeError(*store, fifo), runtime::err::PathFileAccess);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A folder as well.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    EXPECT_EQ(writeError(*store, dir.filePath(QStringLiteral("folder"))), runtime::err::PathFileAccess);
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("folder"))).isDir());

    // A symbolic link is kept; the file it names gets the new content.
    writeContent(path, "old");
    const QString link = dir.filePath(QStringLiteral("link.txt"));
    ASSERT_TRUE(QFile::link(path, link));
    EXPECT_EQ(writeError(*store, link), 0);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(contentOf(path).startsWith("<?xml"));

    // Rights, as an ordinary user: a read-only file in a folder anyone may
    // write is not replaced; a writable file in a read-only folder is
    // written in place.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString openFolder = dir.filePath(QStringLiteral("open"));
    const QString closedFolder = dir.filePath(QStringLiteral("closed"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("open")) && QDir(dir.path()).mkdir(QStringLiteral("closed")));
    const QString readOnly = openFolder + QStringLiteral("/result.txt");
    const QString writable = closedFolder + QStringLiteral("/result.txt");
    writeContent(readOnly, "old");
    writeContent(writable, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0444), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(writable).constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(openFolder).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(closedFolder).constData(), 0555), 0);

    // The open folder would let a new file be renamed over result.txt; the error, the unchanged
    // content and the absence of any other file show that the file's own rights decide.
    EXPECT_EQ(asOrdinaryUser([&] { return writeError(*store, readOnly); }), runtime::err::PermissionDenied);
    EXPECT_EQ(contentOf(readOnly), QByteArray("old"));
    EXPECT_EQ(QDir(openFolder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("result.txt")});

    // No new file can be made in the 0555 folder, so success here means result.txt was written in
    // place.
    EXPECT_EQ(asOrdinaryUser([&] { return writeError(*store, writable); }), 0);
    EXPECT_TRUE(contentOf(writable).startsWith("<?xml"));
    EXPECT_EQ(QDir(closedFolder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("result.txt")});
    ::chmod(QFile::encodeName(closedFolder).constData(), 0755); // so that the folder can be removed
}

TEST_F(ResultFile, AnEmptyFileNameWritesTheDefaultFileAndHandsBackItsPath)
{
    runtime::setProgramFolderOverride(dir.path());
    std::vector<Variant> args{Variant(QString()), Variant(false), Variant(false)};
    // Through the member table the name argument is passed by reference: the empty name comes back
    // replaced by the path of the default file.
    EXPECT_TRUE(store->invoke(QStringLiteral("CreateXMLStabResults"), Method, args).isEmpty());
    const QString expected = dir.path() + QStringLiteral("/TWXResult.txt");
    EXPECT_EQ(args[0], Variant(expected));
    QFile f(expected);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = resultset::crlfLines(f.readAll());
    ASSERT_GE(lines.size(), 2);
    // The header carries the time of writing.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^<STAB lastupdated="\d\d-\d\d-\d\d \d\d:\d\d">$)"))
                    .match(lines.at(1))
                    .hasMatch())
        << lines.at(1).toStdString();
}
