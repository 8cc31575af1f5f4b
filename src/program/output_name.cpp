// Output names of vzview and vztape, and the guard against replacing a
// file of another kind.
#include "program/output_name.h"

#include "formats/picture_format.h"
#include "io/command_words.h"
#include "io/shown_name.h"
#include "program/program_run.h"
#include "vz/vz_file.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

// Settles where output goes and whether an existing file there may be replaced. nameOutput passes
// streams and special files through, builds a folder's entry from the input's last component, and
// otherwise completes the typed name, with the extension helpers editing the caller's buffer in
// place. outputReplaceable is a separate check that reads the start of the file under a name and
// compares it with known kinds. Both return false only after a message.
const char *lastComponent(const char *name)
{
    const char *slash = std::strrchr(name, '/');
    return slash != nullptr ? slash + 1 : name;
}

// Searching the last component alone keeps a full stop in a folder's name out of it: "a.b/c" has
// no extension. The result points into name, which putExtension relies on to measure the stem.
const char *extensionOf(const char *name) { return std::strrchr(lastComponent(name), '.'); }

bool putExtension(char (&name)[kPathSize], const char *newExtension)
{
    const char *old = extensionOf(name);
    const size_t stem = old != nullptr ? static_cast<size_t>(old - name) : std::strlen(name);
    // Reaching kPathSize is already too long, as the terminating zero needs a byte. name is left
    // untouched on failure.
    if (stem + std::strlen(newExtension) >= kPathSize)
        return false;
    std::strcpy(name + stem, newExtension);
    return true;
}

// Whether name's extension is one of the accepted ones (any case).
static bool acceptedExtension(const char *name, const OutputNaming &naming)
{
    const char *extension = extensionOf(name);
    // A name without an extension skips the loop and counts as not accepted.
    for (int i = 0; extension != nullptr && i < naming.acceptedCount; i++)
        if (strcasecmp(extension, naming.accepted[i]) == 0)
            return true;
    return false;
}

bool nameOutput(const char *input, const char *output, const OutputNaming &naming, char (&name)[kPathSize])
{
    const size_t length = std::strlen(output);
    const bool slash = length > 0 && output[length - 1] == '/';
    if (isStandardStream(output) || isSpecialFile(output)) {
        std::strcpy(name, output); // "-" and a special file are shorter than kPathSize
        return true;
    }
    // A closing slash claims a folder even where none exists, so that case is refused instead of
    // being taken as a file name.
    if (slash || isFolder(output)) {
        if (!isFolder(output)) {
            complainAboutName("no folder %s\n", output);
            return false;
        }
        if (isStandardStream(input)) {
            ShownName shown;
            std::fprintf(stderr, "standard input has no name to give its %s in %s\n", naming.kind,
                         showName(output, shown));
            return false;
        }
        const char *component = lastComponent(input);
        // The 1 is for the slash put between folder and component. Input "in/a.vz" into "out"
        // makes "out/a.vz", and an extension of ".wav" then turns it into "out/a.wav".
        if (length + 1 + std::strlen(component) >= kPathSize) {
            complainAboutName("name too long %s\n", input);
            return false;
        }
        std::memcpy(name, output, length);
        // memcpy brings no terminating zero, and strcat needs one to find the end.
        name[length] = 0;
        if (!slash)
            std::strcat(name, "/");
        std::strcat(name, component);
        if (!putExtension(name, naming.extension)) {
            complainAboutName("name too long %s\n", input);
            return false;
        }
        return true;
    }
    {
        if (length >= kPathSize) {
            complainAboutName("name too long %s\n", output);
            return false;
        }
        std::strcpy(name, output);
    }
    if (acceptedExtension(name, naming))
        return true;
    // Only a name that has an extension can be refused here; a bare one goes on to get the
    // standard extension. otherExtension serves as the message's format, with output as its
    // argument.
    if (naming.otherExtension != nullptr && extensionOf(name) != nullptr) {
        complainAboutName(naming.otherExtension, output);
        return false;
    }
    if (!putExtension(name, naming.extension)) {
        complainAboutName("name too long %s\n", output);
        return false;
    }
    return true;
}

// Whether the first bytes are a snapshot's signature.
static bool startsAsSnapshot(const uint8_t *start, size_t count)
{
    // The count is tested first so that a shorter file is never compared beyond the bytes read.
    return count >= 4 && (std::memcmp(start, kVzSignature, 4) == 0 || std::memcmp(start, kVzOtherSignature, 4) == 0);
}

bool outputReplaceable(const char *name, OwnKind ownKind, const char *kind, bool typedName)
{
    if (isStandardStream(name))
        return true;
    uint8_t start[kFileStartBytes];
    const long count = readFileStart(name, start, sizeof start);
    if (count <= 0)
        return true; // nothing there, an empty file, or a special file
    const size_t bytes = static_cast<size_t>(count);
    // The program's own kind is asked first, so a file it recognises is replaceable even if it
    // would also pass for a picture or snapshot.
    if (ownKind(name, start, bytes))
        return true;
    // The order matters: typedName lets through only what neither the picture nor the snapshot
    // test caught.
    if (tellPictureFormat(start, bytes) != PictureFormat::unknown)
        complainAboutName("%s is a picture, not an output name\n", name);
    else if (startsAsSnapshot(start, bytes))
        complainAboutName("%s is a snapshot, not an output name\n", name);
    else if (typedName)
        return true;
    else {
        ShownName shown;
        std::fprintf(stderr, "%s is not a %s, not an output name\n", showName(name, shown), kind);
    }
    return false;
}
