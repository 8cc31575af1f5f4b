// Ends the process for a rejected input: the tool's definition of rejectInput.
#include "bmp/reject.h"

#include <cstdio>
#include <cstdlib>

void rejectInput(const char *message)
{
    std::fputs(message, stderr);
    std::exit(1);
}
