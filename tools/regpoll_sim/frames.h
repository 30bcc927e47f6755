#pragma once
// Modbus RTU framing for the simulated slaves: the frame check, cutting the
// master's questions out of the bytes of the line, and building answers.
// Pure functions of bytes; the I/O loop around them stays small.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace regpollsim {

using Bytes = std::vector<std::uint8_t>;

// CRC-16/MODBUS of the bytes.
std::uint16_t crc16(const std::uint8_t* data, std::size_t size);

// Appends the frame check, low byte first, as it goes on the line.
void appendCrc(Bytes& frame);

// True when the last two bytes are the frame check of the bytes before them.
bool crcOk(const std::uint8_t* frame, std::size_t size);

// Collects the bytes of the line and cuts whole questions out of them.
// A pty carries no inter-frame silence worth trusting, so a question is
// recognised by its length (known from its function code) and a good frame
// check; bytes that start no good question are dropped one at a time.
class FrameCutter {
public:
    void append(const std::uint8_t* data, std::size_t size);

    // The next question with a good frame check, or nothing while the bytes
    // at hand may still grow into one. With `quiet` (the line has been silent
    // for a while) no more bytes are expected: leading bytes that start no
    // complete question are dropped until one is found or nothing is left.
    std::optional<Bytes> next(bool quiet);

    bool empty() const { return buffer_.empty(); }

private:
    void dropFirst();
    Bytes take(std::size_t size);

    Bytes buffer_;
};

// Answer to a read of holding or input registers (without frame check).
Bytes readAnswer(std::uint8_t slave, std::uint8_t function, const std::vector<std::uint16_t>& values);

// Answer to a write of multiple registers: the echo of start and count
// (without frame check).
Bytes writeAnswer(std::uint8_t slave, std::uint8_t function, std::uint16_t start, std::uint16_t count);

// Exception answer: the function code with its high bit set and the code
// (without frame check).
Bytes exceptionAnswer(std::uint8_t slave, std::uint8_t function, std::uint8_t code);

} // namespace regpollsim
