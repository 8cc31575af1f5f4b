// The one way a run ends for input it cannot convert.
#ifndef RASTIK_BMP_REJECT_H
#define RASTIK_BMP_REJECT_H

// Writes message to standard error exactly as given (some texts end without
// a newline) and ends the run with status 1. It never returns.
//
// The tool links reject.cpp, which ends the process. Another program that
// drives the decoder in-process (the fuzz target) links its own definition
// instead, one that unwinds to its caller.
[[noreturn]] void rejectInput(const char *message);

#endif
