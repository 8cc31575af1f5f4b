// Filling the error record.
#include "base/fault.h"

#include <cstdarg>
#include <cstdio>

// Each function writes code, errno and message together, so nothing of an earlier fault shows
// through.
void clearFault(Fault &fault)
{
    fault.code = FaultCode::none;
    fault.error = 0;
    fault.message[0] = 0;
}

void setFault(Fault &fault, FaultCode code, const char *format, ...)
{
    fault.code = code;
    fault.error = 0;
    va_list arguments;
    va_start(arguments, format);
    // Keeps at most 199 characters, then the ending zero.
    std::vsnprintf(fault.message, sizeof fault.message, format, arguments);
    va_end(arguments);
}

void setSystemFault(Fault &fault, FaultCode code, int error)
{
    fault.code = code;
    fault.error = error;
    fault.message[0] = 0;
}
