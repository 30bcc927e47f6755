#pragma once
// What the simulators of systems that speak in text frames ending in a line
// feed share: cutting frames out of the line, counting questions, write
// frames and malformed frames, the fault table and the delivery of replies
// with their faults, the common control lines, and a trace on standard error.

#include "tools/simkit/faults.h"
#include "tools/simkit/line.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace simkit {

// After the last byte of an unfinished frame, this much silence means the
// rest is not coming: the bytes count as a malformed frame.
constexpr auto frameQuiet = std::chrono::milliseconds(100);

// Cuts the line into frames, each through its line feed.
class LineCutter {
public:
    void append(std::string_view bytes, Clock::time_point now);
    // The next frame through its line feed; nothing while none is complete.
    std::optional<std::string> next();
    // When the bytes without a line feed are given up; nothing when none wait.
    std::optional<Clock::time_point> quietAt() const;
    // Takes the bytes without a line feed.
    std::string takeRest();

private:
    std::string buffer_;
    Clock::time_point last_{};
};

class TextProtocol : public Protocol {
public:
    // `replyFaults`: the protocol's own faults, beside those of delivery.
    explicit TextProtocol(const std::vector<std::string>& replyFaults);

    void received(std::string_view bytes, Clock::time_point now, Output& out) final;
    std::optional<Clock::time_point> wakeAt() const final { return cutter_.quietAt(); }
    void wake(Clock::time_point now, Output& out) final;

    // The common lines ("fault ...", "faults", "counts", "malformed",
    // "clear"), then the simulator's own.
    std::string command(const std::string& line, Clock::time_point now) final;

    // Writes every frame read and every reply queued to standard error.
    void setTrace(bool trace) { trace_ = trace; }

    // The common control lines, for the usage text.
    static const char commonUsage[];

protected:
    // One frame through its line feed.
    virtual void frame(const std::string& frame, Clock::time_point now, Output& out) = 0;
    // A control line of the simulator itself; "error <line>" when unknown.
    virtual std::string ownCommand(const std::vector<std::string>& words, const std::string& line,
                                   Clock::time_point now) = 0;
    void countQuestion() { ++questions_; }
    void countWrite() { ++writes_; }
    void countMalformed(const std::string& reason, const std::string& frame);

    // The fields that write frames carried, by where they went: a request
    // or block and a tank, position or ship value.
    using Place = std::pair<std::string, int>;
    struct Written {
        std::string field;
        long count = 0; // frames that carried it
    };
    void recordWritten(const Place& place, const std::string& field);
    const Written* writtenAt(const Place& place) const;

    // Queues a reply with the delivery faults of its question.
    void answer(Output& out, std::string reply, const std::string& name, int first, Clock::time_point now);

    const FaultTable& faults() const { return faults_; }
    void trace(const std::string& text) const;

private:
    LineCutter cutter_;
    FaultTable faults_;
    bool trace_ = false;
    long questions_ = 0;
    long writes_ = 0;
    long malformed_ = 0;
    std::string lastMalformed_;
    std::map<Place, Written> written_;
};

// The whole program of a simulator of a text protocol: its options
// (--config FILE, --fault KIND:TARGET[:VALUE], --trace, --help and the
// line's), then `serve`. `ownUsage` lists the protocol's control lines.
int textSimulatorMain(int argc, char** argv, const char* name, const std::string& about, const char* ownUsage,
                      TextProtocol& protocol, Clock::time_point now);

} // namespace simkit
