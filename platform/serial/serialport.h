#pragma once
// The serial-port control of the server windows: the original control's
// properties over a POSIX terminal device. Bytes are byte strings, never text.
//
// Port number N opens <program folder>/ports/COM<N> when that path exists (a
// link to any device: a USB adapter, or a pseudo-terminal in tests), else
// /dev/ttyS<N-1>. The line is raw 8-bit, without flow control. Reading is
// polled (InBufferCount, Input), so a far end that hangs up costs nothing.
//
// A port number or Settings text that the control refuses is not replaced
// by the one it held before: the control then holds none, and opening the
// port fails until a good one is set. So a bad setting can never put bytes
// on a line that nobody chose. A new control holds no port number either.
//
// A line that hangs up, or fails to read, while the port is open is lost:
// the control lets its device go at once (an adapter plugged in again finds
// its name free), says so (lineLost), reads give what came before, writes
// go nowhere. Closing and opening the port again takes the line anew.
//
// Errors (runtime::Error, source "MSComm"):
//   8002 invalid port number: CommPort below 1 or above 255, opening a
//        control that holds no port number, a port that does not exist,
//        cannot be opened or is busy (the description names its path);
//   8005 port already open: opening an open port, or changing CommPort while open;
//   8012 device not open: closing a port that is not open;
//   8018 operation valid only when the port is open: InBufferCount, Input,
//        Output on a closed port.
//   380  invalid property value: a Settings text that cannot be understood
//        (the description names it), or opening a control that holds none.

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace serial {

class SerialPort {
public:
    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // The port number of a control that holds none.
    static constexpr int16_t NoPort = 0;

    int16_t commPort() const { return commPort_; }
    void setCommPort(int16_t port);

    // "baud,parity,data bits,stop bits", for example "9600,N,8,1".
    // Parity N, E, O, M or S (any case); data bits 5 to 8; stop bits 1, 1.5 or 2.
    // Empty while the control holds none.
    QString settings() const { return settings_; }
    void setSettings(const QString& settings);

    bool portOpen() const { return open_; }
    void setPortOpen(bool open);

    // The open port's line hung up or failed (see above).
    bool lineLost() const { return open_ && fd_ < 0; }

    // Number of bytes received and not yet read. Setting 0 empties the
    // input buffers (ours and the driver's); other values are ignored.
    int32_t inBufferCount();
    void setInBufferCount(int32_t count);

    // How many bytes the next Input reads; 0 reads all that are there.
    int16_t inputLen() const { return inputLen_; }
    void setInputLen(int16_t length);

    QByteArray input();
    void output(const QByteArray& bytes);

    // The open device's descriptor, -1 while closed or lost: a waiting
    // caller can be woken when bytes arrive.
    int descriptor() const { return fd_; }

    // The device that port number N stands for (see above).
    static QString devicePath(int port);

private:
    void pull();        // move what the driver holds into buffer_
    void loseLine();    // the line hung up or failed: the device is let go, the port stays open

    int16_t commPort_ = NoPort;
    QString settings_ = QStringLiteral("9600,N,8,1");
    int16_t inputLen_ = 0;
    bool open_ = false;
    int fd_ = -1;
    QByteArray buffer_;
};

} // namespace serial
