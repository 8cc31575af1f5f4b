// The one error record every library returns: what kind of fault it is, the
// system's errno where one caused it, and a message in the library's words.
// The programs turn it into their lines (the name of the file, the errno's
// text, the newline): the message is a phrase without a newline, or "".
//
// The record is plain and fixed in size, with no allocation: the readers
// fill it under setjmp and longjmp, and a caller may clear it with memset.
#ifndef RASTIK_BASE_FAULT_H
#define RASTIK_BASE_FAULT_H

#include <cstddef>
#include <cstdint>

enum class FaultCode : uint8_t {
    none,          // no fault
    refused,       // the input is not one the call takes; message says why
    endedEarly,    // the input ended before its content did
    readFailed,    // reading the input failed; error says why
    cannotOpen,    // the input did not open; error says why
    replacesInput, // the output would replace the input being read
    cannotCreate,  // the output file could not be made; error says why
    cannotWrite,   // the output did not reach its file or the disk; error says why
};

constexpr size_t kFaultMessageSize = 200;

struct Fault {
    FaultCode code;
    int error;                       // the errno value, or 0
    char message[kFaultMessageSize]; // the library's words, or ""
};

inline bool faulty(const Fault &fault) { return fault.code != FaultCode::none; }

// Clears fault to none.
void clearFault(Fault &fault);

// Sets the code with a message, cut to fit, and no errno.
[[gnu::format(printf, 3, 4)]] void setFault(Fault &fault, FaultCode code, const char *format, ...);

// Sets the code with the errno value error, and no message.
void setSystemFault(Fault &fault, FaultCode code, int error);

#endif
