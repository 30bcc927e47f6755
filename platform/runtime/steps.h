#pragma once
// The error tail of a procedure that resumes on errors: its statements are
// run one by one; when one fails, the reporter is asked for the action code:
//   0 run the failing statement again (once; a second failure counts as 1),
//   1 go on with the next statement,
//   2 end the process at once,
//   3 or more leave the procedure.
// The retry is bounded so that no error loops for ever.

#include "platform/runtime/error.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

namespace runtime {

using Statement = std::function<void()>;

struct ErrorTail {
    // Reports the error (the central error reporter) and returns the action code.
    std::function<int16_t(const Error&)> report;
    // Runs before going on with the next statement (action 1), when set.
    std::function<void()> beforeResumeNext;
};

enum class TailOutcome { Completed, Left };

TailOutcome runStatements(const std::vector<Statement>& statements, const ErrorTail& tail);

// Turns any exception into the error object: runtime::Error stays itself,
// std::bad_alloc becomes 7, anything else 440 (automation error) with its text.
Error toError(std::exception_ptr failure);

} // namespace runtime
