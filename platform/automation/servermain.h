#pragma once
// The entry of every automation server program without a window (the
// results store, the stand-ins of the tests): "--regserver" and
// "--unregserver" register or unregister its library; otherwise it serves
// the library on the bus until the process ends.

#include "platform/automation/members.h"

#include <functional>
#include <memory>

namespace automation {

class Broker;

// What a windowless server program serves. Made once the application
// object exists.
class ServedProgram {
public:
    virtual ~ServedProgram() = default;
    virtual const Library& library() const = 0;
    // Sets the broker's handlers before it starts. By default the program
    // ends when no client holds any of its objects any more.
    virtual void attach(Broker& broker);
};

int windowlessServerMain(int argc, char** argv, const std::function<std::unique_ptr<ServedProgram>()>& make);
// A program that serves a fixed library with the default handlers.
int windowlessServerMain(int argc, char** argv, const Library& library);

} // namespace automation
