// Opening what a program reads: a named file, or standard input for "-",
// and the refusal of an output that would replace it.
#ifndef RASTIK_IO_INPUT_FILE_H
#define RASTIK_IO_INPUT_FILE_H

#include "base/fault.h"

#include <cstdio>

struct InputFile {
    FILE *stream; // standard input for "-", else the file; nullptr after a fault
    Fault fault;  // cannotOpen with its errno, or replacesInput (the file
                  // read is closed again)
};

// The input as the messages name it: "standard input" for "-", else name.
const char *inputLabel(const char *name);

// Opens name for reading, standard input for "-", then refuses outputName
// when it leads to the file read, or is "-" and standard output is open on
// it: writing it would replace the input. nullptr: there is no output.
// False after a fault.
bool openInput(const char *name, const char *outputName, InputFile &input);

// Closes the input unless it is standard input.
void closeInput(InputFile &input);

#endif
