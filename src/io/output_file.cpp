// Temporary file, checked writes and rename for a safe output.
#include "io/output_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

// Every signal that would end the process waits until the temporary file is
// renamed or removed: all of them are held but those whose default action
// is not to end it (stop, continue, child, urgent data, window size) and
// the faults of the program's own instructions (segment, bus, arithmetic,
// illegal instruction, trap, bad system call): a held fault cannot wait,
// the kernel ends the process at once, and holding it would only hide it
// from a debugger or a sanitizer's report. A write beyond the file-size
// limit fails with EFBIG instead of killing the process, so that it is
// reported like any other failed write.
static void holdSignals(OutputFile &file)
{
    sigset_t held;
    sigfillset(&held);
    for (int signal : {SIGCHLD, SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU, SIGURG, SIGWINCH, SIGXFSZ, SIGSEGV, SIGBUS,
                       SIGFPE, SIGILL, SIGTRAP, SIGSYS})
        sigdelset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &file.savedMask);
    file.savedFileSizeAction = std::signal(SIGXFSZ, SIG_IGN);
}

static void releaseSignals(const OutputFile &file)
{
    std::signal(SIGXFSZ, file.savedFileSizeAction);
    sigprocmask(SIG_SETMASK, &file.savedMask, nullptr);
}

static bool fail(OutputFile &file, FaultCode what, int error)
{
    setSystemFault(file.fault, what, error);
    return false;
}

// The mode the output gets: an existing file's permission bits, or what a
// newly created file would have. A file that may not be written is refused,
// as opening it for writing would refuse it: the rename would otherwise
// replace a file its owner has protected. Returns false with errno set.
static bool chooseMode(const char *name, mode_t &mode)
{
    struct stat existing;
    if (stat(name, &existing) == 0 && S_ISREG(existing.st_mode)) {
        if (access(name, W_OK) != 0)
            return false;
        mode = existing.st_mode & 0777; // without setuid, setgid and sticky
        return true;
    }
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
    return true;
}

// The length of the folder part of path, its final '/' included.
static size_t folderLength(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    return slash != nullptr ? static_cast<size_t>(slash - path) + 1 : 0;
}

// Follows name through symbolic links to the file they lead to, which may
// not exist yet, into target. A link's relative content is taken from the
// link's own folder. Returns false with errno set (ELOOP for a chain too
// long, ENAMETOOLONG for a path that does not fit).
static bool followLinks(const char *name, char (&target)[kPathSize])
{
    constexpr int kMostLinks = 40; // as the kernel allows in one lookup
    if (std::strlen(name) >= kPathSize) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::strcpy(target, name);
    for (int hops = 0;; hops++) {
        struct stat link;
        if (lstat(target, &link) != 0 || !S_ISLNK(link.st_mode))
            return true; // not a link, or nothing there yet: this is the file
        if (hops == kMostLinks) {
            errno = ELOOP;
            return false;
        }
        char content[kPathSize];
        const ssize_t length = readlink(target, content, sizeof content);
        if (length < 0)
            return false;
        if (static_cast<size_t>(length) >= sizeof content) {
            errno = ENAMETOOLONG;
            return false;
        }
        content[length] = 0;
        const size_t folder = content[0] == '/' ? 0 : folderLength(target);
        if (folder + static_cast<size_t>(length) >= kPathSize) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::memcpy(target + folder, content, static_cast<size_t>(length) + 1);
    }
}

// Whether the existing file at path is one to write as it is.
static bool special(const struct stat &status)
{
    return !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

bool isSpecialFile(const char *name)
{
    struct stat status;
    return stat(name, &status) == 0 && special(status);
}

bool isFolder(const char *name)
{
    struct stat status;
    return stat(name, &status) == 0 && S_ISDIR(status.st_mode);
}

// Opens a device, FIFO or socket for writing as it is. A FIFO waits here
// for its reader.
static bool openDirect(OutputFile &file)
{
    file.direct = true;
    const int descriptor = open(file.targetName, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return fail(file, FaultCode::cannotCreate, errno);
    file.stream = fdopen(descriptor, "wb");
    if (file.stream == nullptr) {
        const int error = errno;
        close(descriptor);
        return fail(file, FaultCode::cannotCreate, error);
    }
    errno = 0;
    return true;
}

// Flushes the folder that holds path, so that a rename in it is on the disk.
// A file system that cannot flush a folder is no failure.
int flushFolderOf(const char *path)
{
    char folder[kPathSize];
    const size_t length = folderLength(path);
    if (length == 0) {
        std::strcpy(folder, ".");
    } else {
        std::memcpy(folder, path, length);
        folder[length] = 0;
    }
    const int descriptor = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return errno;
    int error = 0;
    if (fsync(descriptor) != 0 && errno != EINVAL && errno != EROFS)
        error = errno;
    close(descriptor);
    return error;
}

bool createOutput(OutputFile &file, const char *name)
{
    static const char kTemplate[] = ".rastik-XXXXXX";
    file.name = name;
    clearFault(file.fault);
    file.direct = false;
    if (!followLinks(name, file.targetName))
        return fail(file, FaultCode::cannotCreate, errno);
    struct stat existing;
    if (stat(file.targetName, &existing) == 0) {
        if (special(existing))
            return openDirect(file);
        // A folder is refused before anything is written, with or without
        // a trailing '/' (the rename onto it would fail only at the end).
        if (S_ISDIR(existing.st_mode))
            return fail(file, FaultCode::cannotCreate, EISDIR);
    }
    const size_t folder = folderLength(file.targetName);
    if (folder + sizeof kTemplate > sizeof file.temporaryName)
        return fail(file, FaultCode::cannotCreate, ENAMETOOLONG);
    std::memcpy(file.temporaryName, file.targetName, folder);
    std::memcpy(file.temporaryName + folder, kTemplate, sizeof kTemplate);
    mode_t mode;
    if (!chooseMode(file.targetName, mode))
        return fail(file, FaultCode::cannotCreate, errno);

    holdSignals(file);
    const int descriptor = mkstemp(file.temporaryName);
    if (descriptor < 0) {
        const int error = errno;
        releaseSignals(file);
        return fail(file, FaultCode::cannotCreate, error);
    }
    file.stream = fdopen(descriptor, "wb");
    if (file.stream == nullptr || fchmod(descriptor, mode) != 0) {
        const int error = errno;
        if (file.stream != nullptr)
            std::fclose(file.stream);
        else
            close(descriptor);
        unlink(file.temporaryName);
        releaseSignals(file);
        return fail(file, FaultCode::cannotCreate, error);
    }
    errno = 0; // so that a failed write's reason is the one reported
    return true;
}

// The end of writing a special file: flushed and closed, nothing renamed.
static bool commitDirect(OutputFile &file)
{
    int error = 0;
    if (std::ferror(file.stream) || std::fflush(file.stream) != 0)
        error = errno != 0 ? errno : EIO;
    if (std::fclose(file.stream) != 0 && error == 0)
        error = errno;
    return error == 0 || fail(file, FaultCode::cannotWrite, error);
}

bool commitOutput(OutputFile &file, bool syncFolder)
{
    if (file.direct)
        return commitDirect(file);
    int error = 0;
    FaultCode what = FaultCode::cannotWrite;
    if (std::ferror(file.stream) || std::fflush(file.stream) != 0)
        error = errno != 0 ? errno : EIO;
    else if (fsync(fileno(file.stream)) != 0 && errno != EINVAL)
        error = errno;
    if (std::fclose(file.stream) != 0 && error == 0)
        error = errno;
    if (error == 0 && std::rename(file.temporaryName, file.targetName) != 0) {
        error = errno;
        what = FaultCode::cannotCreate;
    }
    if (error != 0)
        unlink(file.temporaryName);
    else if (syncFolder || std::strcmp(file.targetName, file.name) != 0)
        error = flushFolderOf(file.targetName);
    releaseSignals(file);
    return error == 0 || fail(file, what, error);
}

// Regular files only: a terminal or a pipe can be both read and written.
static bool sameRegularFile(const struct stat &a, const struct stat &b)
{
    return S_ISREG(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool sameFile(int descriptor, const char *name)
{
    struct stat open, named;
    return fstat(descriptor, &open) == 0 && stat(name, &named) == 0 && sameRegularFile(open, named);
}

bool sameOpenFile(int first, int second)
{
    struct stat a, b;
    return fstat(first, &a) == 0 && fstat(second, &b) == 0 && sameRegularFile(a, b);
}

bool flushStandardOutput() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

void guardStandardStreams()
{
    for (int descriptor = 0; descriptor <= 2; descriptor++) {
        if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // Opened the other way round from the stream's use: reading an output
        // or writing the input fails with EBADF, as on the closed descriptor.
        // The lower descriptors are open, so this one is what open takes.
        open("/dev/null", descriptor == 0 ? O_WRONLY : O_RDONLY);
    }
}
