// The command line's words as the programs share them: "-" for a standard
// stream, option words made of letters that take no value, --help and
// --version, and the terminal behind a standard stream.
#ifndef RASTIK_IO_COMMAND_WORDS_H
#define RASTIK_IO_COMMAND_WORDS_H

// The name that stands for standard input (as an input) or standard output
// (as an output).
constexpr const char kStandardStream[] = "-";

// True when name stands for a standard stream.
bool isStandardStream(const char *name);

// True when argument is an option word (a hyphen and at least one more
// byte); every other argument is a name.
bool isOptionWord(const char *argument);

// The words that are answered alone: --help and --version.
enum class AnsweredWord { none, help, version };

AnsweredWord answeredWord(const char *argument);

// Reads the letters after an option word's hyphen as a run of letters that
// take no value, each one of letters (written in upper case; typed in any
// case): bit i of found is set for letters[i]. Returns false, with found
// unchanged, when any letter is not one of them: the whole word is refused
// before any of it counts.
bool readLetterRun(const char *argument, const char *letters, unsigned &found);

// True when name stands for a standard stream (descriptor 0 or 1) that is a
// terminal: no binary data is read from it or written to it.
bool isTerminalStream(const char *name, int descriptor);

#endif
