/*
 * The window's code joins the settings, the port, the timer and the online server. Form_Load and
 * each Start click go through applySettings, which also sets up the port; connectServer fills
 * connector_ and online_. Each tick reads all six values into readings_ and fields_, sends them in
 * SendOrder with the port opened and closed per message, and then shows the values. Failures are
 * written to statusLine: a portFault_ keeps the window stopped, and a lost server clears online_
 * until the next Start.
 */
#include "clients/draftfeed/window.h"

#include "platform/runtime/numbers.h"
#include "platform/runtime/steps.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace draftfeed {

namespace {

// The error of a call whose online server has gone (or never answered).
constexpr int32_t ServerUnavailable = 462;

QString errorText(const runtime::Error& e)
{
    // Gives, for example, "error 13, " followed by the error's description.
    return QStringLiteral("error %1, %2").arg(e.number()).arg(e.description());
}

QFrame* line(QWidget* parent, int number)
{
    auto* f = new QFrame(parent);
    f->setObjectName(QStringLiteral("Line%1").arg(number));
    f->setFrameShape(QFrame::HLine);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}

} // namespace

OnlineWindow::OnlineWindow(ConnectorFactory createConnector)
    : createConnector_(std::move(createConnector))
{
    setObjectName(QStringLiteral("frmOnline"));
    setWindowTitle(QStringLiteral("Brantex Trimwright to DPS server"));

    auto* grid = new QGridLayout;
    auto row = [&](QLabel*& label, const char* labelName, const char* text, QLineEdit*& box, const char* boxName) {
        label = new QLabel(QString::fromLatin1(text), this);
        label->setObjectName(QString::fromLatin1(labelName));
        box = new QLineEdit(this);
        box->setObjectName(QString::fromLatin1(boxName));
        box->setReadOnly(true);
        box->setAlignment(Qt::AlignRight);
        // Each call puts its label and box on a new row below the rows already in the grid.
        const int r = grid->rowCount();
        grid->addWidget(label, r, 0);
        grid->addWidget(box, r, 1);
    };
    row(lblDF, "lblDF", "Draft Fore:", txtDF, "txtDF");
    row(lblDA, "lblDA", "Draft Aft", txtDA, "txtDA");
    row(lblDS, "lblDS", "Draft Starboard:", txtDS, "txtDS");
    row(lblDP, "lblDP", "Draft Port:", txtDP, "txtDP");
    row(lblTR, "lblTR", "Trim:", txtTrim, "txtTrim");
    row(lblHe, "lblHe", "Heel:", txtHeel, "txtHeel");

    cmdStart = new QPushButton(QStringLiteral("Start!"), this);
    cmdStart->setObjectName(QStringLiteral("cmdStart"));
    cmdStop = new QPushButton(QStringLiteral("Stop!"), this);
    cmdStop->setObjectName(QStringLiteral("cmdStop"));
    statusLine = new QLabel(this);
    statusLine->setObjectName(QStringLiteral("statusLine"));
    statusLine->setWordWrap(true);
    // The frames are named Line1 to Line5 and are only separators in the layout.
    for (std::size_t i = 0; i < lines.size(); ++i)
        lines[i] = line(this, int(i) + 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdStart);
    buttons->addWidget(cmdStop);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lines[0]);
    layout->addLayout(grid);
    layout->addWidget(lines[1]);
    layout->addLayout(buttons);
    layout->addWidget(lines[2]);
    layout->addWidget(statusLine);
    layout->addWidget(lines[3]);
    layout->addWidget(lines[4]);

    connect(cmdStart, &QPushButton::clicked, this, [this] { cmdStart_Click(); });
    connect(cmdStop, &QPushButton::clicked, this, [this] { cmdStop_Click(); });
    tmrSend.onTick([this] { tmrSend_Timer(); });
}

OnlineWindow::~OnlineWindow() = default;

void OnlineWindow::Form_Load()
{
    // A read error is not caught here and goes on to main, which reports it and ends the program.
    applySettings(ReadSettings());
    cmdStop->setEnabled(false);
    tmrSend.setEnabled(false);
    // Shows a port refusal already at load; when the port was set up, the empty text leaves the
    // status blank.
    showStatus(portFault_);
    // A failure only puts a note in the status, so the window still opens and a Start click can
    // try to connect again.
    connectServer();
}

void OnlineWindow::applySettings(const Settings& settings)
{
    settings_ = settings;
    // Sets the interval before the port so that it changes even when the port is refused.
    tmrSend.setInterval(settings_.interval);
    ConfigurePort();
}

// A port that is open is closed and set up. A port number or settings text
// that the control refuses leaves the remaining steps undone and the
// control holding none, so nothing can be sent; the window says which.
void OnlineWindow::ConfigurePort()
{
    // Cleared first so that a refusal from earlier settings does not keep the window stopped once
    // the new settings are accepted.
    portFault_.clear();
    runtime::ErrorTail tail;
    // For an already open port the report closes the port and returns 1, so the setup goes on as
    // the comment above says. Any other error records portFault_ and returns 3, which leaves the
    // rest undone.
    tail.report = [this](const runtime::Error& e) -> int16_t {
        if (e.number() != runtime::err::PortAlreadyOpen) {
            portFault_ = QStringLiteral("COM%1 cannot be set up (%2)").arg(settings_.commPort).arg(errorText(e));
            return 3;
        }
        try {
            // A failure to close is ignored.
            msCom1.setPortOpen(false);
        } catch (const runtime::Error&) {
        }
        return 1;
    };
    runtime::runStatements({[this] { msCom1.setCommPort(settings_.commPort); },
                            [this] { msCom1.setSettings(portSettingsText(settings_)); },
                            [this] { msCom1.setInputLen(1); }},
                           tail);
}

bool OnlineWindow::connectServer()
{
    try {
        automation::DispatchPtr connector = createConnector_();
        automation::DispatchPtr online = connector->get(QStringLiteral("GetOnlineObj")).toObject();
        if (!online)
            runtime::raise(runtime::err::ObjectRequired);
        // Both members are set only after both calls succeed, so a failure never leaves a
        // Connector without its objOnline.
        connector_ = std::move(connector);
        online_ = std::move(online);
        return true;
    } catch (const runtime::Error& e) {
        showStatus(QStringLiteral("No online server (%1)").arg(errorText(e)));
        return false;
    }
}

// The server has gone: nothing more is read or sent until a Start click
// creates the Connector again.
void OnlineWindow::loseServer(const runtime::Error& error)
{
    online_.reset();
    connector_.reset();
    // Stops the timer and resets the buttons, so later ticks do not read a server that is gone.
    cmdStop_Click();
    showStatus(QStringLiteral("The online server has gone (%1); click Start! to connect again").arg(errorText(error)));
}

void OnlineWindow::cmdStart_Click()
{
    Settings settings;
    try {
        // On failure the settings already in use stay as they were.
        settings = ReadSettings();
    } catch (const runtime::Error& e) {
        showStatus(QStringLiteral("settings.ini not used (%1); still stopped").arg(errorText(e)));
        return;
    }
    // Clears an old message first, so only the outcome of this click stays on show.
    showStatus(QString());
    applySettings(settings);
    if (!portFault_.isEmpty()) {
        showStatus(portFault_ + QStringLiteral("; still stopped"));
        return;
    }
    // Connects only when no server is held; a failure has already shown its reason.
    if (!online_ && !connectServer())
        return;
    cmdStart->setEnabled(false);
    cmdStart->setText(QStringLiteral("Running..."));
    cmdStop->setEnabled(true);
    tmrSend.setEnabled(true);
}

void OnlineWindow::cmdStop_Click()
{
    tmrSend.setEnabled(false);
    cmdStart->setEnabled(true);
    cmdStop->setEnabled(false);
    cmdStart->setText(QStringLiteral("Start!"));
}

void OnlineWindow::tmrSend_Timer()
{
    // The reads wait for the server's answers and serve events meanwhile; a
    // tick that started in such a wait would send its messages before or
    // between ours. Qt's timer does not fire again while its handler runs,
    // and this keeps any other way into a tick from nesting.
    if (ticking_ || !online_)
        return;
    // The Reset guard clears the flag on every way out, an exception included.
    ticking_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{ticking_};

    try {
        ReadDrafts();
    } catch (const runtime::Error& e) {
        // Only this error drops the server; any other read error keeps it for the next tick.
        if (e.number() == ServerUnavailable)
            loseServer(e);
        else
            showStatus(QStringLiteral("Nothing sent: reading the online server failed (%1)").arg(errorText(e)));
        return;
    }
    QStringList failures;
    SendAllValues(failures);
    ShowValues();
    // The failures, one per line; an empty list clears the status.
    showStatus(failures.join(QLatin1Char('\n')));
}

void OnlineWindow::ReadDrafts()
{
    // Every reading is taken before any is kept: a failed read leaves the
    // last tick's readings whole.
    std::array<QString, ReadingCount> readings;
    for (std::size_t r = 0; r < ReadingCount; ++r) {
        // Checked before each read, since a read serves events while it waits.
        if (!online_)
            runtime::raise(runtime::err::ObjectRequired);
        const std::string_view member = ReadingMember[r];
        readings[r] = online_->get(QString::fromLatin1(member.data(), qsizetype(member.size()))).toString();
    }
    readings_ = readings;
    // The readings and their fields are replaced together, so each message matches the reading it
    // came from.
    fields_ = ScaleValues(readings_, settings_.factors);
}

void OnlineWindow::SendAllValues(QStringList& failures)
{
    for (const MessageCode& m : SendOrder) {
        const Field& field = fields_[m.reading];
        const QString code = QString::fromLatin1(m.code.data(), qsizetype(m.code.size()));
        // A reading that cannot be scaled skips only its own message.
        if (field.error) {
            failures << QStringLiteral("%1 not sent: the reading %2 cannot be scaled (%3)")
                            .arg(code, readings_[m.reading], errorText(*field.error));
            continue;
        }
        try {
            // For code "DF" and field "000123" this builds "#0DF0001230", 11 characters, and adds
            // the checksum, CR and LF to make 14 bytes.
            SendMessage(AppendChecksum(BuildMessage(m.code, field.text)));
        } catch (const runtime::Error& e) {
            failures << QStringLiteral("%1 and the rest of this tick not sent: COM%2 (%3)")
                            .arg(code)
                            .arg(msCom1.commPort())
                            .arg(errorText(e));
            // A port failure ends the whole tick: the later codes in SendOrder are not sent.
            return;
        }
    }
}

void OnlineWindow::SendMessage(const QByteArray& message)
{
    // Each message opens the port and closes it again. A failed open throws before output, and a
    // failed output closes the port before the error goes up.
    msCom1.setPortOpen(true);
    try {
        msCom1.output(message);
    } catch (const runtime::Error&) {
        msCom1.setPortOpen(false);
        throw;
    }
    msCom1.setPortOpen(false);
}

void OnlineWindow::ShowValues()
{
    auto show = [this](QLineEdit* box, Reading r) {
        const double factor = settings_.factors[r];
        // The box shows the reading times only the factor's sign, not the scaled value: a reading
        // of 2.5 with factor -10 shows -2.50.
        const double sign = factor > 0 ? 1.0 : factor < 0 ? -1.0 : 0.0;
        try {
            // 0 + : a reading of 0 with a turned sign shows 0.00, not -0.00.
            box->setText(runtime::formatNumber(0.0 + runtime::textToDouble(readings_[r]) * sign,
                                               QStringLiteral("#0.00")));
        } catch (const runtime::Error&) {
            // A reading that is no number is shown as the server gave it.
            box->setText(readings_[r]);
        }
    };
    show(txtDA, DraftAft);
    show(txtDF, DraftFore);
    show(txtDS, DraftStb);
    show(txtDP, DraftPort);
    show(txtTrim, Trim);
    show(txtHeel, List);
}

void OnlineWindow::showStatus(const QString& text)
{
    statusLine->setText(text);
}

void OnlineWindow::closeEvent(QCloseEvent* event)
{
    // Accepts first; main's handler then ends the process without letting go of the server.
    event->accept();
    if (closed_)
        closed_();
}

} // namespace draftfeed
