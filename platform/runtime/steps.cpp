/*
 * Runs a procedure's statements under an error tail and maps any exception to a runtime error.
 * runStatements calls each statement in turn. A failure other than ProcessEnded goes through
 * toError to tail.report, and the code it returns picks retry, resume, process end or leave.
 */
#include "platform/runtime/steps.h"

#include "platform/runtime/process.h"

#include <new>

namespace runtime {

Error toError(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Error& e) {
        return e;
    } catch (const std::bad_alloc&) {
        return Error(err::OutOfMemory);
    } catch (const ProcessEnded&) {
        // Rethrown so that a test's replaced end still unwinds past every error tail.
        throw;
    } catch (const std::exception& e) {
        return Error(err::AutomationError, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return Error(err::AutomationError);
    }
}

TailOutcome runStatements(const std::vector<Statement>& statements, const ErrorTail& tail)
{
    for (std::size_t i = 0; i < statements.size(); ++i) {
        bool retried = false;
        for (;;) {
            int16_t action;
            try {
                statements[i]();
                break;
            } catch (const ProcessEnded&) {
                throw;
            } catch (...) {
                action = tail.report(toError(std::current_exception()));
            }
            // Example: report returns 0 twice; the first retries, and the second reaches the
            // resume branch below because retried is set.
            if (action == 0 && !retried) {
                retried = true;
                continue;
            }
            if (action == 0 || action == 1) {
                if (tail.beforeResumeNext)
                    tail.beforeResumeNext();
                break;
            }
            if (action == 2)
                endProcess(0);
            // Codes of 3 or more, and any negative code, leave the procedure.
            return TailOutcome::Left;
        }
    }
    return TailOutcome::Completed;
}

} // namespace runtime
