// Temporary file, checked writes and rename for a safe output.
#include "io/output_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

// Interrupts wait until the temporary file is renamed or removed. A write
// beyond the file-size limit fails with EFBIG instead of killing the process,
// so that it is reported like any other failed write.
static void holdSignals(OutputFile &file)
{
    sigset_t held;
    sigemptyset(&held);
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM})
        sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &file.savedMask);
    file.savedFileSizeAction = std::signal(SIGXFSZ, SIG_IGN);
}

static void releaseSignals(const OutputFile &file)
{
    std::signal(SIGXFSZ, file.savedFileSizeAction);
    sigprocmask(SIG_SETMASK, &file.savedMask, nullptr);
}

static bool fail(OutputFile &file, const char *what, int error)
{
    file.failure = what;
    file.error = error;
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
        mode = existing.st_mode & 07777;
        return true;
    }
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
    return true;
}

bool createOutput(OutputFile &file, const char *name)
{
    static const char kTemplate[] = ".rastik-XXXXXX";
    file.name = name;
    file.failure = nullptr;
    file.error = 0;
    const char *slash = std::strrchr(name, '/');
    const size_t folder = slash != nullptr ? static_cast<size_t>(slash - name) + 1 : 0;
    if (folder + sizeof kTemplate > sizeof file.temporaryName)
        return fail(file, "cannot create", ENAMETOOLONG);
    std::memcpy(file.temporaryName, name, folder);
    std::memcpy(file.temporaryName + folder, kTemplate, sizeof kTemplate);
    mode_t mode;
    if (!chooseMode(name, mode))
        return fail(file, "cannot create", errno);

    holdSignals(file);
    const int descriptor = mkstemp(file.temporaryName);
    if (descriptor < 0) {
        const int error = errno;
        releaseSignals(file);
        return fail(file, "cannot create", error);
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
        return fail(file, "cannot create", error);
    }
    errno = 0; // so that a failed write's reason is the one reported
    return true;
}

bool commitOutput(OutputFile &file)
{
    int error = 0;
    const char *what = "cannot write";
    if (std::ferror(file.stream) || std::fflush(file.stream) != 0)
        error = errno != 0 ? errno : EIO;
    else if (fsync(fileno(file.stream)) != 0 && errno != EINVAL)
        error = errno;
    if (std::fclose(file.stream) != 0 && error == 0)
        error = errno;
    if (error == 0 && std::rename(file.temporaryName, file.name) != 0) {
        error = errno;
        what = "cannot create";
    }
    if (error != 0)
        unlink(file.temporaryName);
    releaseSignals(file);
    return error == 0 || fail(file, what, error);
}
