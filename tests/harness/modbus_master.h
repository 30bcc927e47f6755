#pragma once
// A real Modbus RTU master (libmodbus) on a device path: register reads as
// libmodbus sends them, and raw frames for what libmodbus will not send.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

struct _modbus;

class ModbusMaster {
public:
    ModbusMaster(const QString& device, int slave, int replyTimeoutMs = 1000);
    ~ModbusMaster();
    ModbusMaster(const ModbusMaster&) = delete;
    ModbusMaster& operator=(const ModbusMaster&) = delete;
    bool ok() const { return ok_; }

    // Reads holding (function 3) or input (function 4) registers; none when
    // no good reply came in time.
    std::optional<std::vector<uint16_t>> read(int start, int count, bool input = false);
    // Sends the bytes as they are and returns what came back, complete once
    // quietMs passed without a byte (or nothing after waitMs).
    QByteArray raw(const QByteArray& frame, int waitMs = 500, int quietMs = 60) { return raw({frame}, 0, waitMs, quietMs); }
    // The same with the pieces sent gapMs apart.
    QByteArray raw(const std::vector<QByteArray>& pieces, int gapMs, int waitMs = 500, int quietMs = 60);

private:
    _modbus* ctx_ = nullptr;
    bool ok_ = false;
};
