// File names as the messages show them: control bytes written out, so that
// a name can never send control characters or escape sequences to the
// terminal that reads the message.
#ifndef RASTIK_IO_SHOWN_NAME_H
#define RASTIK_IO_SHOWN_NAME_H

#include <cstddef>

// Room for a name of up to 4,095 bytes with every byte written out, and a
// mark that a longer one was cut.
constexpr size_t kShownNameSize = 4 * 4096 + 4;

struct ShownName {
    char text[kShownNameSize];
};

// The name with every control byte written as \xHH (two upper-case hex
// digits): the bytes below 20h, 7Fh, and the C1 controls, both in UTF-8
// (C2 80 to C2 9F) and as single bytes 80h to 9Fh that are not part of a
// UTF-8 character. Every other byte, UTF-8 characters included, stays as it
// is. A name too long for the buffer ends in "...". Returns shown.text.
const char *showName(const char *name, ShownName &shown);

#endif
