#pragma once
// A dcpollServer in the test process, its tables built from rows that the
// test gives instead of a tank definition file.

#include "servers/dcpoll/dcpoll.h"
#include "servers/template/charsum.h"
#include "template/server_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace dcpoll_test {

using namespace server_test;

// A tank definition row of system DC2000: request number and tank number.
inline Row dc(const char* tag, const char* code, const char* request, const char* tankNumber, double gain = 1.0,
              double offset = 0.0)
{
    return Row{tag, code, "", request, tankNumber, gain, offset};
}

// A frame as the DC2000 sends it: body, blank, checksum, CR LF.
inline QByteArray framed(const QByteArray& body)
{
    const QByteArray head = body + " ";
    return head + servers::charSum(head) + "\r\n";
}

// A reply to a question: its request number and tank range, the fields.
inline QByteArray replyTo(const QByteArray& question, const QByteArray& fields)
{
    const QByteArray length = QByteArray::number(fields.size() + 13).rightJustified(3, '0');
    return framed(question.mid(0, 4) + length + question.mid(7, 6) + fields);
}

class Dcpoll : public ServerTest<dcpoll::DcpollServer> {
protected:
    // What a start builds from the rows: the requests and inside them the
    // tanks, then the CompID index.
    void build(const std::vector<Row>& rows)
    {
        setRows(rows);
        server->core.GetDecimalSeparator(); // as the reading of the file does
        server->QueryCreate();
        server->core.CreateCompIDToIndexArray();
    }

    servers::Query& query(int q) { return server->questions.Queries[static_cast<std::size_t>(q)]; }
    QString verify() { return server->form().lblVerify->text(); }
    // The lists as the window shows them (a line ends in a line feed there).
    QString asked() { return server->form().txtAsk->toPlainText(); }
    QString sendList() { return server->form().txtSend->toPlainText(); }
    static QString shown(QString text) { return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

    void ask(int16_t q)
    {
        server->exchange.CurrentQuery = q;
        server->exchange.CurrentQuestion = query(q).Question;
    }
    void decode(QByteArray reply, bool timedOut = false) { server->DecodeReceivedString(reply, timedOut); }
};

} // namespace dcpoll_test
