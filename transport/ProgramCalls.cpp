#include "transport/ProgramCalls.h"

void ReportCallbackException() noexcept {}
