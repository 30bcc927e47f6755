// The server window on its own: its controls and captions, the timers at
// load, hiding and showing, the unload, the value guard of the debug screen,
// and the grid control under it.
#include "core/tank.h"
#include "platform/runtime/error.h"
#include "servers/template/window.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include "tests/harness/errors.h"

using harness::errorOf;

using servers::FlexGrid;
using servers::OnlineWindow;

namespace {

// Each label is looked up by its object name and must carry its exact caption. Each public member
// pointer must be the same object that findChild returns under that member's name, so a member
// that is renamed or rebuilt under another name fails here.
TEST(OnlineWindow, HasEveryControlWithItsDesignCaption)
{
    OnlineWindow w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Online"));
    EXPECT_FALSE(w.isVisible());

    const struct {
        const char* name;
        const char* caption;
    } labels[] = {
        {"lblVerify", "Checksum Verified:"}, {"lblAsk", "Ask"},
        {"lblSend", "Send"},                 {"lblQueryString", "Send String:"},
        {"lblRecieveString", "Recieve String:"}, {"lblPortUsed", "Serial port used:"},
        {"lblBaud", "Baud:"},                {"lblBits", "Bits:"},
        {"lblStopbit", "No of stopbits:"},   {"lblParity", "Parity:"},
    };
    for (const auto& l : labels) {
        const auto* label = w.findChild<QLabel*>(QString::fromLatin1(l.name));
        // ASSERT ends the test before the dereference on the next line when a label is missing,
        // and the streamed name tells which one.
        ASSERT_NE(label, nullptr) << l.name;
        EXPECT_EQ(label->text(), QString::fromLatin1(l.caption)) << l.name;
    }
    // cmdHide is null when the window is built with both options false, so a default-built window
    // must create it.
    ASSERT_NE(w.cmdHide, nullptr);
    EXPECT_EQ(w.cmdHide->text(), QStringLiteral("Hide Online Interface"));

    // The public controls are the window's children under their own names.
    const std::pair<const char*, QWidget*> controls[] = {
        {"cmdHide", w.cmdHide},       {"txtAsk", w.txtAsk},       {"txtSend", w.txtSend},
        {"txtSD", w.txtSD},           {"txtQuery", w.txtQuery},   {"txtReply", w.txtReply},
        {"txtPortUsed", w.txtPortUsed}, {"txtBaud", w.txtBaud},   {"txtBits", w.txtBits},
        {"txtStopbit", w.txtStopbit}, {"txtParity", w.txtParity}, {"lblVerify", w.lblVerify},
        {"mfgOnline", w.mfgOnline},
    };
    for (const auto& [name, widget] : controls) {
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_EQ(w.findChild<QWidget*>(QString::fromLatin1(name)), widget) << name;
    }
    // The three frames only have to exist as QFrame children; their geometry is not checked.
    for (const char* line : {"Line1", "Line2", "Line3"})
        EXPECT_NE(w.findChild<QFrame*>(QString::fromLatin1(line)), nullptr) << line;

    // setVerify must put its text onto lblVerify unchanged.
    w.setVerify(QStringLiteral("Reply is OK"));
    EXPECT_EQ(w.lblVerify->text(), QStringLiteral("Reply is OK"));
}

TEST(OnlineWindow, TextBoxesSetWhileHiddenShowTheirLastTextWhenShown)
{
    OnlineWindow w;
    ASSERT_FALSE(w.isVisible());
    // clear() after setText must leave an empty string, which compares equal to a default QString.
    w.txtQuery->setText(QStringLiteral("01 03 00 00 00 0A C5 CD"));
    w.txtReply->setText(QStringLiteral("old"));
    w.txtReply->clear();
    EXPECT_EQ(w.txtQuery->text(), QStringLiteral("01 03 00 00 00 0A C5 CD"));
    EXPECT_EQ(w.txtReply->text(), QString());

    w.show();
    // The pointers are kept before hide() and read again afterwards, so the later checks read the
    // very widgets that were shown.
    const QLineEdit* query = w.txtQuery; // what the widget itself shows
    const QLineEdit* reply = w.txtReply;
    EXPECT_EQ(query->text(), QStringLiteral("01 03 00 00 00 0A C5 CD"));
    EXPECT_EQ(reply->text(), QString());
    w.txtReply->setText(QStringLiteral("01 03 14"));
    EXPECT_EQ(reply->text(), QStringLiteral("01 03 14"));

    w.hide();
    w.txtQuery->setText(QStringLiteral("02 03"));
    // grab() renders the widget even while it is hidden; only that the pixmap is not null is
    // checked, not what it shows.
    EXPECT_EQ(w.txtQuery->grab().isNull(), false); // a picture draws the newest text
    EXPECT_EQ(query->text(), QStringLiteral("02 03"));
}

TEST(OnlineWindow, IsAFixedSizeToolWindowWithItsOwnIcon)
{
    OnlineWindow w;
    const Qt::WindowFlags flags = w.windowFlags();
    // The flags are masked with WindowType_Mask so that hint bits do not affect the type
    // comparison.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    // Equal minimum and maximum size is what makes the window fixed in size.
    EXPECT_EQ(w.minimumSize(), w.maximumSize());

    // The icon must hold both a 16 by 16 and a 32 by 32 image.
    const QList<QSize> sizes = w.windowIcon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
}

TEST(OnlineWindow, TimersDoNotRunUntilCodeEnablesThem)
{
    OnlineWindow w;
    // All three timers are off right after construction; code elsewhere has to enable them.
    EXPECT_FALSE(w.TimerTrigger.enabled());
    EXPECT_FALSE(w.tmrTimeout.enabled());
    EXPECT_FALSE(w.tmrSleep.enabled());
}

TEST(OnlineWindow, HideButtonHidesButActivationDoesNot)
{
    OnlineWindow w;
    w.show();
    QEvent activate(QEvent::WindowActivate);
    // sendEvent delivers the activation at once, and processEvents then runs anything posted in
    // reaction, such as a queued hide, before visibility is read.
    QApplication::sendEvent(&w, &activate);
    QApplication::processEvents();
    EXPECT_TRUE(w.isVisible()); // the operator can use the debug screen

    w.cmdHide->click();
    EXPECT_FALSE(w.isVisible());
}

TEST(OnlineWindow, OnlyALeftClickOnTheTrayIconShowsTheWindow)
{
    OnlineWindow w;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // On a desktop without a tray the test goes on, so the activation checks below run either
        // way.
        EXPECT_EQ(w.trayIcon(), nullptr); // no tray: no icon, and no error either
    }

    auto activate = [&w](QSystemTrayIcon::ActivationReason reason) {
        // trayActivated is called by name with an int, so it has to be a slot or invokable method
        // taking int. An ASSERT failure inside the lambda leaves only the lambda.
        ASSERT_TRUE(QMetaObject::invokeMethod(&w, "trayActivated", Qt::DirectConnection, Q_ARG(int, int(reason))));
    };
    // The window is never shown before this loop, so each of these reasons must leave it hidden.
    for (auto reason : {QSystemTrayIcon::Context, QSystemTrayIcon::DoubleClick, QSystemTrayIcon::MiddleClick,
                        QSystemTrayIcon::Unknown}) {
        activate(reason);
        EXPECT_FALSE(w.isVisible()) << int(reason);
    }
    // Trigger is the reason Qt gives for a plain click on the tray entry.
    activate(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(w.isVisible());
}

TEST(OnlineWindow, BusreplyWindowHasNeitherHideButtonNorTrayIcon)
{
    // With both options false the window builds neither the hide button nor the tray icon, but
    // still builds the serial-port controls.
    OnlineWindow w(OnlineWindow::Options{false, false});
    EXPECT_EQ(w.cmdHide, nullptr);
    EXPECT_EQ(w.findChild<QPushButton*>(QStringLiteral("cmdHide")), nullptr);
    EXPECT_EQ(w.trayIcon(), nullptr);
    w.removeTrayIcon(); // nothing to remove is no error
    EXPECT_NE(w.txtPortUsed, nullptr);
}

TEST(OnlineWindow, ClosingRunsTheUnloadOnceAndIsNeverRefused)
{
    OnlineWindow w;
    int unloads = 0;
    // The handler counts calls, so a second call on one close shows up as 2.
    w.onQueryUnload([&] { ++unloads; });
    w.show();
    // close() returning true means the close was accepted.
    EXPECT_TRUE(w.close());
    EXPECT_EQ(unloads, 1);
    EXPECT_FALSE(w.isVisible());

    OnlineWindow plain; // a window without a handler closes as well
    plain.show();
    EXPECT_TRUE(plain.close());
}

TEST(OnlineWindow, ValueOrZeroHidesTheNoValueMarkerOnly)
{
    // nextafter toward 0.0 gives the neighbouring double one step nearer zero, the closest value
    // that must come through unchanged.
    const double belowMarker = std::nextafter(core::NoValue, 0.0);
    const struct {
        double value;
        double expected;
    } cases[] = {
        {core::NoValue, 0.0},
        {belowMarker, belowMarker},
        {1e19, 0.0},
        {std::numeric_limits<double>::infinity(), 0.0},
        {-2.5, -2.5},
        {-1e300, -1e300},
        {0.0, 0.0},
        {12.345, 12.345},
    };
    // EXPECT_EQ compares doubles exactly. The marker, 1e19 and infinity must all give 0, while the
    // value one step from the marker toward zero passes as it is, so the cut lies exactly at the
    // marker.
    for (const auto& c : cases)
        EXPECT_EQ(OnlineWindow::ValueOrZero(c.value), c.expected) << c.value;
}

// --- the grid control -------------------------------------------------------

TEST(FlexGrid, FixedCellsLookLikeHeadersAndCannotBeSelected)
{
    FlexGrid g;
    // Both headers are hidden; fixed cells stand in for them.
    EXPECT_TRUE(g.horizontalHeader()->isHidden());
    EXPECT_TRUE(g.verticalHeader()->isHidden());

    g.setRows(3);
    g.setCols(4);
    // With one fixed row and two fixed columns, a cell is fixed when r < 1 or c < 2. For example,
    // (0,3) is fixed by its row, (2,1) by its column, and (1,2) is free.
    g.setFixedRows(1);
    g.setFixedCols(2);
    // The palette's button colour is the background that fixed cells must carry.
    const QColor buttonFace = g.palette().button().color();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            const bool fixed = r < 1 || c < 2;
            // Only free cells get text, so the items of fixed cells must already exist from the
            // setFixed calls.
            if (!fixed)
                g.setTextMatrix(r, c, QStringLiteral("x"));
            const QTableWidgetItem* it = g.item(r, c);
            ASSERT_NE(it, nullptr) << r << ',' << c;
            EXPECT_EQ(bool(it->flags() & Qt::ItemIsSelectable), !fixed) << r << ',' << c;
            if (fixed) {
                EXPECT_EQ(it->background().color(), buttonFace) << r << ',' << c;
            } else {
                // A free cell must have no BackgroundRole data at all, not a stored default
                // colour.
                EXPECT_FALSE(it->data(Qt::BackgroundRole).isValid()) << r << ',' << c;
            }
        }
    }

    // Fewer fixed columns: the freed cells become ordinary cells again.
    g.setFixedCols(1);
    // With one fixed column, cell (1,1) lies outside both the fixed row and the fixed column, so
    // it must be selectable again and lose its background.
    EXPECT_TRUE(g.item(1, 1)->flags() & Qt::ItemIsSelectable);
    EXPECT_FALSE(g.item(1, 1)->data(Qt::BackgroundRole).isValid());
    EXPECT_EQ(g.fixedCols(), 1);
    EXPECT_EQ(g.fixedRows(), 1);
}

TEST(FlexGrid, TextMatrixKeepsTextsAndRefusesCellsOutsideTheGrid)
{
    FlexGrid g;
    g.setRows(2);
    g.setCols(3);
    // Reading a cell that was never written gives an empty string rather than an error.
    EXPECT_EQ(g.textMatrix(1, 2), QString());
    g.setTextMatrix(1, 2, QStringLiteral("1.500"));
    g.setTextMatrix(0, 2, QStringLiteral("Ullage"));
    EXPECT_EQ(g.textMatrix(1, 2), QStringLiteral("1.500"));
    EXPECT_EQ(g.textMatrix(0, 2), QStringLiteral("Ullage"));

    g.setCols(50);
    EXPECT_EQ(g.cols(), 50);
    // Growing to 50 columns keeps the texts already set.
    EXPECT_EQ(g.textMatrix(1, 2), QStringLiteral("1.500"));
    g.setCols(2);
    g.setCols(3);
    // Shrinking to 2 columns removes column 2, so growing back to 3 leaves cell (1,2) empty.
    EXPECT_EQ(g.textMatrix(1, 2), QString()); // dropped with its column

    // With 2 rows and 3 columns the valid cells are rows 0–1 and columns 0–2. Each call goes past
    // that range or uses a negative index, and the colour and width setters must refuse it as
    // well.
    const std::function<void()> outside[] = {
        [&] { g.textMatrix(2, 0); },
        [&] { g.textMatrix(0, 3); },
        [&] { g.setTextMatrix(-1, 0, QStringLiteral("x")); },
        [&] { g.setCellBackColor(0, 3, 0x8080FF); },
        [&] { g.setColWidthTwips(3, 800); },
    };
    for (const auto& call : outside)
        EXPECT_EQ(errorOf(call), runtime::err::SubscriptOutOfRange);
}

TEST(FlexGrid, CellColoursAreColourValuesAndZeroRestoresTheStandard)
{
    FlexGrid g;
    g.setRows(2);
    g.setCols(3);
    const struct {
        quint32 value;
        QColor colour;
    } cases[] = {
        {0x8080FF, QColor(255, 128, 128)}, // light red
        {0xFFFF80, QColor(128, 255, 255)}, // light cyan
        {0x0000FF, QColor(255, 0, 0)},
        {0xFF0000, QColor(0, 0, 255)},
    };
    for (const auto& c : cases) {
        // Colour values carry red in the low byte. For 0x8080FF the low byte 0xFF gives red 255,
        // the middle byte 0x80 gives green 128 and the high byte 0x80 gives blue 128, so the cell
        // shows QColor(255, 128, 128).
        g.setCellBackColor(1, 2, c.value);
        // cellBackColor returns the value exactly as it was set, not a value converted back from
        // the QColor.
        EXPECT_EQ(g.cellBackColor(1, 2), c.value);
        EXPECT_EQ(g.item(1, 2)->background().color(), c.colour) << std::hex << c.value;
    }
    g.setTextMatrix(1, 2, QStringLiteral("kept")); // the text does not change the colour
    EXPECT_EQ(g.cellBackColor(1, 2), 0xFF0000u);

    // Zero means no colour: the cell loses its BackgroundRole data instead of turning black.
    g.setCellBackColor(1, 2, 0);
    EXPECT_EQ(g.cellBackColor(1, 2), 0u);
    EXPECT_FALSE(g.item(1, 2)->data(Qt::BackgroundRole).isValid());
    EXPECT_EQ(g.cellBackColor(1, 1), 0u); // a cell never coloured
}

TEST(FlexGrid, WidthsAreInTwipsOfFifteenAPixel)
{
    FlexGrid g;
    g.setCols(3);
    g.setColWidthTwips(2, 800);
    // colWidthTwips returns the 800 that was stored, not 53 × 15 = 795.
    EXPECT_EQ(g.colWidthTwips(2), 800);
    // 800 twips / 15 = 53.33, which gives 53 pixels; 1500 / 15 gives exactly 100.
    EXPECT_EQ(g.columnWidth(2), 53);
    g.setColWidthTwips(1, 1500);
    EXPECT_EQ(g.columnWidth(1), 100);

    EXPECT_EQ(g.textWidthTwips(QString()), 0);
    const int shortText = g.textWidthTwips(QStringLiteral("T1"));
    const int longText = g.textWidthTwips(QStringLiteral("T1 and a much longer tank name"));
    EXPECT_GT(shortText, 0);
    EXPECT_GT(longText, shortText);
    // Text widths are pixel widths times 15, so they are always multiples of 15.
    EXPECT_EQ(shortText % 15, 0);
}

TEST(FlexGrid, RedrawIsSwitchedOffAndOnAroundARefresh)
{
    FlexGrid g;
    // setRedraw(false) switches off widget updates, so changes made during a refresh are drawn
    // only once redraw is switched back on.
    g.setRedraw(false);
    EXPECT_FALSE(g.updatesEnabled());
    g.setTextMatrix(1, 1, QStringLiteral("x"));
    g.setRedraw(true);
    EXPECT_TRUE(g.updatesEnabled());
}

} // namespace
