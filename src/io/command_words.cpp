// The command line's words that the programs share.
#include "io/command_words.h"

#include <cstring>
#include <unistd.h>

bool isStandardStream(const char *name) { return std::strcmp(name, kStandardStream) == 0; }

// A lone "-" fails the second test and so counts as a name, as does an empty argument.
bool isOptionWord(const char *argument) { return argument[0] == '-' && argument[1] != 0; }

AnsweredWord answeredWord(const char *argument)
{
    if (std::strcmp(argument, "--help") == 0)
        return AnsweredWord::help;
    if (std::strcmp(argument, "--version") == 0)
        return AnsweredWord::version;
    return AnsweredWord::none;
}

// Bits already in found are kept, so several words can add to one set. The argument needs at least
// its hyphen, since reading starts at the second byte.
bool readLetterRun(const char *argument, const char *letters, unsigned &found)
{
    unsigned set = found;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(argument) + 1; *p != 0; p++) {
        // Only a to z are folded to upper case, whatever the locale.
        const unsigned letter = *p >= 'a' && *p <= 'z' ? *p - ('a' - 'A') : *p;
        const char *at = letter != 0 ? std::strchr(letters, static_cast<int>(letter)) : nullptr;
        if (at == nullptr)
            return false;
        // With letters "AB", a typed b is found at index 1 and sets the value 2.
        set |= 1u << (at - letters);
    }
    found = set;
    return true;
}

bool isTerminalStream(const char *name, int descriptor)
{
    return isStandardStream(name) && isatty(descriptor) == 1;
}
