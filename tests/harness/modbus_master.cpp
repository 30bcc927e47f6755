/*
 * Wraps a libmodbus RTU context fixed at 9600 baud, no parity, 8 data bits and 1 stop bit. The
 * constructor connects and records the outcome in ok_. read goes through libmodbus's own request
 * and reply checks, while raw writes straight to the context's descriptor and gathers whatever
 * comes back. The destructor closes and frees the context only when one was made.
 */
#include "tests/harness/modbus_master.h"

#include <modbus.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

ModbusMaster::ModbusMaster(const QString& device, int slave, int replyTimeoutMs)
{
    ctx_ = modbus_new_rtu(device.toLocal8Bit().constData(), 9600, 'N', 8, 1);
    if (!ctx_)
        return;
    modbus_set_slave(ctx_, slave);
    // The time-out is split into seconds and microseconds: 1500 ms gives 1 s and 500000 µs.
    modbus_set_response_timeout(ctx_, uint32_t(replyTimeoutMs / 1000), uint32_t(replyTimeoutMs % 1000) * 1000);
    ok_ = modbus_connect(ctx_) == 0;
}

ModbusMaster::~ModbusMaster()
{
    if (ctx_) {
        modbus_close(ctx_);
        modbus_free(ctx_);
    }
}

std::optional<std::vector<uint16_t>> ModbusMaster::read(int start, int count, bool input)
{
    // At least one element, so data() is valid even for a count of zero or less; on success the
    // vector is trimmed to count.
    std::vector<uint16_t> out(std::size_t(count > 0 ? count : 1));
    const int rc = input ? modbus_read_input_registers(ctx_, start, count, out.data())
                         : modbus_read_registers(ctx_, start, count, out.data());
    if (rc != count) {
        // Flushing drops a late or partial reply, so it is not taken as the answer to the next
        // request.
        modbus_flush(ctx_);
        return std::nullopt;
    }
    out.resize(std::size_t(count));
    return out;
}

QByteArray ModbusMaster::raw(const std::vector<QByteArray>& pieces, int gapMs, int waitMs, int quietMs)
{
    const int fd = modbus_get_socket(ctx_);
    // Input already waiting is discarded, so only bytes arriving after these pieces count as the
    // reply.
    tcflush(fd, TCIFLUSH);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            ::usleep(useconds_t(gapMs) * 1000);
        if (::write(fd, pieces[i].constData(), std::size_t(pieces[i].size())) != pieces[i].size())
            return {};
    }
    QByteArray got;
    int wait = waitMs;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, wait) <= 0)
            break;
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, qsizetype(n));
        // After the first bytes the wait shrinks to quietMs: the reply is complete once the line
        // stays quiet that long.
        wait = quietMs;
    }
    return got;
}
