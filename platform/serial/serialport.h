#pragma once
// The serial-port control of the server windows: the original control's
// properties over a POSIX terminal device. Bytes are byte strings, never text.
//
// Port number N opens <program folder>/ports/COM<N> when that path exists (a
// link to any device: a USB adapter, or a pseudo-terminal in tests), else
// /dev/ttyS<N-1>. The line is raw 8-bit, without flow control. Reading is
// polled (InBufferCount, Input), so a far end that hangs up costs nothing.
//
// Errors (runtime::Error, source "MSComm"):
//   8002 invalid port number: CommPort below 1 or above 255, a port that
//        does not exist, cannot be opened or is busy;
//   8005 port already open: opening an open port, or changing CommPort while open;
//   8012 device not open: closing a port that is not open;
//   8018 operation valid only when the port is open: InBufferCount, Input,
//        Output on a closed port.
//   380  invalid property value: a Settings text that cannot be understood.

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

    // The port number of a control that nobody has set.
    static constexpr int16_t DefaultCommPort = 1;

    int16_t commPort() const { return commPort_; }
    void setCommPort(int16_t port);

    // "baud,parity,data bits,stop bits", for example "9600,N,8,1".
    // Parity N, E, O, M or S (any case); data bits 5 to 8; stop bits 1, 1.5 or 2.
    QString settings() const { return settings_; }
    void setSettings(const QString& settings);

    bool portOpen() const { return fd_ >= 0; }
    void setPortOpen(bool open);

    // Number of bytes received and not yet read. Setting 0 empties the
    // input buffers (ours and the driver's); other values are ignored.
    int32_t inBufferCount();
    void setInBufferCount(int32_t count);

    // How many bytes the next Input reads; 0 reads all that are there.
    int16_t inputLen() const { return inputLen_; }
    void setInputLen(int16_t length);

    QByteArray input();
    void output(const QByteArray& bytes);

    // The open device's descriptor, -1 while closed: a waiting caller can
    // be woken when bytes arrive.
    int descriptor() const { return fd_; }

    // The device that port number N stands for (see above).
    static QString devicePath(int port);

private:
    void applySettings();
    void pull();        // move what the driver holds into buffer_
    void hangUp();      // the far end is gone: the device is kept, reads give nothing

    int16_t commPort_ = DefaultCommPort;
    QString settings_ = QStringLiteral("9600,N,8,1");
    int16_t inputLen_ = 0;
    int fd_ = -1;
    bool farEndGone_ = false;
    QByteArray buffer_;
};

} // namespace serial
