/*
 * Implements Modbus RTU framing over a byte stream: the CRC-16 of the frame check, a cutter that
 * buffers incoming bytes and splits whole questions out of them, and builders for read, write and
 * exception answers. FrameCutter::next gets a question's length from its function code through
 * questionLength. It accepts the question only when crcOk holds over exactly that length;
 * otherwise it drops one leading byte and tries again from the next. The answer builders add no
 * frame check; appendCrc seals an answer afterwards.
 */
#include "tools/regpoll_sim/frames.h"

#include <algorithm>

namespace regpollsim {

namespace {

// Shortest RTU frame (address, function, one data byte, check) and longest.
constexpr std::size_t minFrame = 4;
// Limits the search for the end of a question whose function has no fixed layout.
constexpr std::size_t maxFrame = 256;

// Length of the question that starts the buffer, from its function code;
// 0 when the function's questions have no fixed layout. Needs 2 bytes.
std::size_t questionLength(const Bytes& buffer)
{
    const std::uint8_t function = buffer[1];
    if (function >= 1 && function <= 6)
        return 8; // address, function, 2 x 2 bytes, check
    // For write questions the byte count at index 6 gives the length. Two registers have a byte
    // count of 4, so the question is 9 + 4 = 13 bytes. Until that byte has arrived, 9 is the least
    // the question can be, so the caller waits.
    if (function == 15 || function == 16) {
        // address, function, start, count, byte count, data, check
        if (buffer.size() < 7)
            return 9;
        return 9 + buffer[6];
    }
    return 0;
}

} // namespace

// Reflected CRC with start value 0xFFFF and polynomial 0xA001, worked bit by bit from the low end.
std::uint16_t crc16(const std::uint8_t* data, std::size_t size)
{
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

void appendCrc(Bytes& frame)
{
    const std::uint16_t crc = crc16(frame.data(), frame.size());
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

bool crcOk(const std::uint8_t* frame, std::size_t size)
{
    // Fewer than three bytes cannot hold any data before a two-byte check.
    if (size < 3)
        return false;
    const std::uint16_t crc = crc16(frame, size - 2);
    return frame[size - 2] == (crc & 0xFF) && frame[size - 1] == (crc >> 8);
}

void FrameCutter::append(const std::uint8_t* data, std::size_t size)
{
    buffer_.insert(buffer_.end(), data, data + size);
}

std::optional<Bytes> FrameCutter::next(bool quiet)
{
    while (!buffer_.empty()) {
        // Without quiet, a short or unmatched buffer is kept in case more bytes arrive. With
        // quiet, it shrinks one byte at a time, so the loop ends with either a question or an
        // empty buffer.
        if (buffer_.size() < minFrame) {
            if (!quiet)
                return std::nullopt;
            dropFirst();
            continue;
        }
        // questionLength reads buffer_[1]; the minFrame test above guarantees at least four bytes.
        const std::size_t length = questionLength(buffer_);
        if (length == 0) {
            // A function without a fixed layout: the first good frame check
            // ends the question.
            const std::size_t limit = std::min(buffer_.size(), maxFrame);
            // Lengths are tried from 4 upward, so the shortest prefix whose last two bytes match
            // its check wins.
            for (std::size_t n = minFrame; n <= limit; ++n) {
                if (crcOk(buffer_.data(), n))
                    return take(n);
            }
            // Once 256 bytes are buffered with no good check among them, the first byte is dropped
            // even without quiet, so the buffer cannot grow without end.
            if (!quiet && buffer_.size() < maxFrame)
                return std::nullopt;
            dropFirst();
            continue;
        }
        if (buffer_.size() < length) {
            if (!quiet)
                return std::nullopt;
            dropFirst();
            continue;
        }
        if (crcOk(buffer_.data(), length))
            return take(length);
        // A wrong check at the expected length means no question starts here. Dropping one byte
        // resyncs on the next possible start.
        dropFirst();
    }
    return std::nullopt;
}

void FrameCutter::dropFirst()
{
    buffer_.erase(buffer_.begin());
}

Bytes FrameCutter::take(std::size_t size)
{
    Bytes frame(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(size));
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(size));
    return frame;
}

Bytes readAnswer(std::uint8_t slave, std::uint8_t function, const std::vector<std::uint16_t>& values)
{
    // The byte count is two per register, so 125 registers give 250, which still fits a byte.
    // Values go high byte first.
    Bytes answer{slave, function, static_cast<std::uint8_t>(2 * values.size())};
    for (std::uint16_t value : values) {
        answer.push_back(static_cast<std::uint8_t>(value >> 8));
        answer.push_back(static_cast<std::uint8_t>(value & 0xFF));
    }
    return answer;
}

Bytes writeAnswer(std::uint8_t slave, std::uint8_t function, std::uint16_t start, std::uint16_t count)
{
    return {slave,
            function,
            static_cast<std::uint8_t>(start >> 8),
            static_cast<std::uint8_t>(start & 0xFF),
            static_cast<std::uint8_t>(count >> 8),
            static_cast<std::uint8_t>(count & 0xFF)};
}

Bytes exceptionAnswer(std::uint8_t slave, std::uint8_t function, std::uint8_t code)
{
    // A refused read with function 3, for example, answers 0x83.
    return {slave, static_cast<std::uint8_t>(function | 0x80), code};
}

} // namespace regpollsim
