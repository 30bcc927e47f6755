#pragma once
// A regpollServer in the test process, its tables built from rows that the
// test gives instead of a tank definition file.

#include "servers/regpoll/regpoll.h"
#include "template/server_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace regpoll_test {

using namespace server_test;

class Regpoll : public ServerTest<regpoll::RegpollServer> {
protected:
    // What a start builds from the rows: the questions, then the tanks and the CompID index.
    void build(const std::vector<Row>& rows)
    {
        setRows(rows);
        server->QueryCreate();
        server->CreateRealTanks(true);
        server->core.CreateCompIDToIndexArray();
    }

    servers::Query& query(int q) { return server->questions.Queries[static_cast<std::size_t>(q)]; }
    QString verify() { return server->form().lblVerify->text(); }
    QString asked() { return server->form().txtAsk->toPlainText(); }
    QString sendList() { return server->form().txtSend->toPlainText(); }
};

} // namespace regpoll_test
