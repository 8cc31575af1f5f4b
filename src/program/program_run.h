// What the programs share: finishing standard output, names in messages,
// the argument loop over option words and names, the answers to -h, --help
// and --version, opening the input, the messages about a snapshot that
// does not read or a picture given in its place, and writing an output file.
#ifndef RASTIK_PROGRAM_PROGRAM_RUN_H
#define RASTIK_PROGRAM_PROGRAM_RUN_H

#include "base/fault.h"
#include "io/command_words.h"
#include "io/output_file.h"
#include "vz/vz_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The texts a program answers with.
struct ProgramTexts {
    const char *name;    // "rastik": "rastik 1.0" is its version line
    const char *version; // "1.0"
    const char *usage;   // -h, --help, and a run without the name it needs
};

// Flushes standard output; returns 1 after "cannot write standard output"
// when it could not be written, else 0.
int finishStandardOutput();

// Writes a message about one name (or argument) to standard error, its
// control bytes written out (io/shown_name.h); format holds one %s.
void complainAboutName(const char *format, const char *name);

// What reading one option word came to.
enum class OptionRead { taken, answered, refused };

// Reads a run of letters that take no value (io/command_words.h) into
// flags; the letter at helpBit prints the usage on standard output and
// answers the run. refused after "unknown option" when a letter is none of
// letters.
OptionRead readLetterOption(const char *argument, const char *letters, unsigned helpBit, unsigned &flags,
                            const ProgramTexts &texts);

// "unknown option %s" about argument, with a line on how to see the options
// when the word is a long one typed with one hyphen (-help, -version).
OptionRead refuseOption(const char *argument);

// Reads the arguments in order: --help and --version are answered at once
// (printed on standard output; answered set, status 0); every other option
// word goes to readOption (an OptionRead; refused ends the run with status
// 1, the message written), every name to takeName (false ends it with 1,
// the message written). Returns the status.
template <class ReadOption, class TakeName>
int readArguments(int count, const char *const *arguments, const ProgramTexts &texts, bool &answered,
                  ReadOption readOption, TakeName takeName);

// The argument loop of vzview and vztape: option words to readOption, the
// first name into input, the second into output (nullptr when not given),
// "too many arguments" at a third; without an input the usage goes to
// standard error (status 1).
template <class ReadOption>
int readInputAndOutput(int count, const char *const *arguments, const ProgramTexts &texts, bool &answered,
                       ReadOption readOption, const char *&input, const char *&output);

// Opens the input name for reading (standard input for "-") as openInput
// does (io/input_file.h); nullptr after "cannot open" or "will not overwrite
// the input".
FILE *openInputOrSay(const char *name, const char *outputName);

// The words an output's fault (io/output_file.h) begins its message with:
// "cannot write" for cannotWrite, else "cannot create".
const char *outputFaultWords(const Fault &fault);

// True when name is an existing regular file that starts as a picture of a
// format rastik reads (BMP, PNG, JPEG, GIF).
bool isPictureFile(const char *name);

// True when a snapshot read without a fault (vz/vz_file.h); else false
// after its message about label: "cannot read" with the errno, or "not a
// snapshot" with what is wrong.
bool snapshotRead(const Fault &fault, const char *label);

// The message for a picture given where a snapshot is wanted: that it is a
// picture, and the rastik command that converts it.
void complainPictureNotSnapshot(const char *name);

// Reads the snapshot name (standard input for "-") into snapshot, as vzview
// and vzshow read theirs: a picture or a terminal refused, the file opened
// as openInputOrSay opens it, read and closed. False after a message about
// one of those; true once the file was read, with fault (vz/vz_file.h)
// saying how, for snapshotRead or a look of the caller's own.
bool readSnapshotFile(const char *name, const char *outputName, VzSnapshot &snapshot, Fault &fault);

// Prints the answer to --help or --version when argument is one of them;
// false when it is neither.
bool answerLongWord(const char *argument, const ProgramTexts &texts);

// Takes a name into the first of the slots that is still empty (nullptr);
// false after "too many arguments" when all are taken.
bool takeNextName(const char *argument, const char **slots, int slotCount);

// "cannot create" or "cannot write" with the output's name and the error.
void complainOutputFailure(const OutputFile &output);

// Writes the output name by write(FILE *): standard output for "-" (which
// is then finished), else through the temporary file and rename of
// io/output_file.h (a device or FIFO in place). False after a message.
template <class Write>
bool writeOutputOrSay(const char *name, Write write);

// The first bytes of an existing regular file: how many were read into
// start (at most size); -1 when name is no regular file or did not open.
long readFileStart(const char *name, uint8_t *start, size_t size);

template <class ReadOption, class TakeName>
int readArguments(int count, const char *const *arguments, const ProgramTexts &texts, bool &answered,
                  ReadOption readOption, TakeName takeName)
{
    answered = false;
    for (int i = 0; i < count; i++) {
        const char *argument = arguments[i];
        if (!isOptionWord(argument)) {
            if (!takeName(argument))
                return 1;
            continue;
        }
        if (answerLongWord(argument, texts)) {
            answered = true;
            return 0;
        }
        switch (readOption(argument)) {
        case OptionRead::taken:
            break;
        case OptionRead::answered:
            answered = true;
            return 0;
        case OptionRead::refused:
            return 1;
        }
    }
    return 0;
}

template <class ReadOption>
int readInputAndOutput(int count, const char *const *arguments, const ProgramTexts &texts, bool &answered,
                       ReadOption readOption, const char *&input, const char *&output)
{
    const char *names[2] = {nullptr, nullptr};
    const int status = readArguments(count, arguments, texts, answered, readOption,
                                     [&](const char *name) { return takeNextName(name, names, 2); });
    input = names[0];
    output = names[1];
    if (status != 0 || answered)
        return status;
    if (input == nullptr) {
        std::fputs(texts.usage, stderr);
        return 1;
    }
    return 0;
}

template <class Write>
bool writeOutputOrSay(const char *name, Write write)
{
    if (isStandardStream(name)) {
        write(stdout);
        return finishStandardOutput() == 0;
    }
    OutputFile output;
    bool written = createOutput(output, name);
    if (written) {
        write(output.stream);
        written = commitOutput(output);
    }
    if (!written)
        complainOutputFailure(output);
    return written;
}

#endif
