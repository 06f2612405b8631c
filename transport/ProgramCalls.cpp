#include "transport/ProgramCalls.h"

#include <exception>

#include "transport/Diagnostics.h"

void ReportCallbackException() noexcept {
    if (!diag::On()) return;
    try {
        throw;  // the exception being handled by the caller's catch block
    } catch (const std::exception& e) {
        diag::LogCallbackException("a program callback", e.what());
    } catch (...) {
        diag::LogCallbackException("a program callback", "an exception not derived from std::exception");
    }
}
