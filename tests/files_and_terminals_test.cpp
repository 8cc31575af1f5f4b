// The programs against what the system puts behind a name: devices and
// FIFOs, terminals (pseudo-terminals opened here), closed standard streams,
// long paths, names in UTF-8, pipes; and what a replaced file keeps and what
// a signal during the write leaves.
#include "io/output_file.h"

#include "bmp_writer.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

Bytes gradientPicture()
{
    TestBmp p;
    p.width = 256;
    p.height = 192;
    p.bitCount = 24;
    p.pixel = [](int x, int y) { return uint32_t(x) << 16 | uint32_t(y) << 8 | uint32_t(x ^ y); };
    return makeBmp(p);
}

class Files : public ScratchFolder {
  protected:
    void SetUp() override
    {
        ScratchFolder::SetUp();
        writeFile(path("pic.bmp"), gradientPicture());
    }

    // Runs a shell command in the scratch folder; its status.
    int shell(const std::string &command)
    {
        const int raw = std::system(("cd '" + dir.string() + "' && " + command).c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }
};

struct TerminalRun {
    int status;
    std::string output; // everything the terminal got, line ends as \n
};

// Runs the command with a pseudo-terminal of columns x rows as its standard
// input, output and error.
TerminalRun runOnTerminal(const std::string &folder, const std::string &command, unsigned short columns = 80,
                          unsigned short rows = 24)
{
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    int master;
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        const std::string line = "cd '" + folder + "' && exec " + command;
        execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    TerminalRun run{-1, ""};
    if (child < 0)
        return run;
    char buffer[4096];
    ssize_t count;
    while ((count = read(master, buffer, sizeof buffer)) > 0)
        run.output.append(buffer, size_t(count));
    close(master);
    int raw;
    waitpid(child, &raw, 0);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::string lines;
    for (char c : run.output)
        if (c != '\r')
            lines += c;
    run.output = lines;
    return run;
}

TEST_F(Files, FifoIsWrittenForItsReader)
{
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    // The reader copies what comes through the FIFO; rastik writes into it
    // as it is, with no temporary file and no ".vz".
    EXPECT_EQ(shell("{ cat pipe > copy & } && '" RASTIK_BINARY "' -q -l pic.bmp pipe && "
                    "'" RASTIK_BINARY "' -q -l pic.bmp plain.vz && wait"),
              0);
    EXPECT_EQ(readFile(path("copy")).size(), 2097u);
    EXPECT_EQ(readFile(path("copy")), readFile(path("plain.vz")));
    struct stat st;
    ASSERT_EQ(lstat(path("pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(files(), (std::set<std::string>{"pic.bmp", "pipe", "copy", "plain.vz"}));
}

TEST_F(Files, DevicesAreWrittenAsTheyAre)
{
    fs::create_symlink("/dev/null", path("nothing.vz"));
    for (const char *arguments : {"-q pic.bmp /dev/null", "-q pic.bmp nothing.vz", "-q pic.bmp nothing"}) {
        SCOPED_TRACE(arguments);
        const Result r = runProgram(RASTIK_BINARY, arguments);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, kNoLoaderNote);
    }
    Result r = runProgram(RASTIK_BINARY, "pic.bmp /dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cannot write /dev/full: No space left on device\n");
    ASSERT_EQ(runProgram(RASTIK_BINARY, "-q pic.bmp in.vz").status, 0);
    r = runProgram(VZVIEW_BINARY, "in.vz /dev/null");
    EXPECT_EQ(r.status, 0) << r.err;
    r = runProgram(VZVIEW_BINARY, "in.vz /dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cannot write /dev/full: No space left on device\n");
    r = runProgram(VZTAPE_BINARY, "in.vz nothing.vz");
    EXPECT_EQ(r.status, 0) << r.err;
    r = runProgram(VZTAPE_BINARY, "in.vz /dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cannot write /dev/full: No space left on device\n");
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_FALSE(fs::exists("/dev/null.vz"));
    EXPECT_TRUE(fs::is_symlink(path("nothing.vz")));
    EXPECT_EQ(files(), (std::set<std::string>{"pic.bmp", "nothing.vz", "in.vz"}));
}

TEST_F(Files, TerminalsAreRefusedForBinaryStreams)
{
    ASSERT_EQ(runProgram(RASTIK_BINARY, "-q pic.bmp").status, 0);
    const struct {
        std::string command, output;
    } cases[] = {
        {"'" RASTIK_BINARY "' pic.bmp -", "will not write a snapshot to a terminal\n"},
        {"'" RASTIK_BINARY "' -l - out.vz", "will not read a picture from a terminal\n"},
        {"'" RASTIK_BINARY "' -", "will not read a picture from a terminal\n"},
        {"'" VZVIEW_BINARY "' -", "will not read a snapshot from a terminal\n"},
        {"'" VZVIEW_BINARY "' pic.vz -", "will not write a preview to a terminal\n"},
        {"'" VZTAPE_BINARY "' -", "will not read a snapshot from a terminal\n"},
        {"'" VZTAPE_BINARY "' - out.wav", "will not read a snapshot from a terminal\n"},
        {"'" VZTAPE_BINARY "' pic.vz -", "will not write a recording to a terminal\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        const TerminalRun run = runOnTerminal(dir.string(), c.command);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, c.output);
    }
    EXPECT_EQ(files(), (std::set<std::string>{"pic.bmp", "pic.vz"}));
}

TEST_F(Files, DrawingFitsAnEightyColumnTerminal)
{
    // The graphics screen and the text blocks alike, in colour and ASCII.
    for (const char *conversion : {"-q -l -p pic.bmp", "-q -l -t pic.bmp"})
    for (const char *options : {"", "-a "}) {
        SCOPED_TRACE(std::string(conversion) + " " + options);
        ASSERT_EQ(runProgram(RASTIK_BINARY, conversion).status, 0);
        const TerminalRun run = runOnTerminal(dir.string(), "'" VZVIEW_BINARY "' " + std::string(options) + "pic.vz");
        ASSERT_EQ(run.status, 0) << run.output;
        // 4:3 in cells twice as high as wide, one row left for the prompt:
        // 23 lines of 61 columns.
        size_t lines = 0, start = 0, end;
        while ((end = run.output.find('\n', start)) != std::string::npos) {
            std::string line = run.output.substr(start, end - start);
            size_t columns = 0;
            if (*options == 0) {
                for (size_t at = 0; (at = line.find("\u2580", at)) != std::string::npos; at += 3)
                    columns++;
            } else {
                columns = line.size();
            }
            EXPECT_EQ(columns, 61u) << "line " << lines;
            lines++;
            start = end + 1;
        }
        EXPECT_EQ(lines, 23u);
    }
    // Not a terminal: within 80 x 24.
    const Result r = runProgram(VZVIEW_BINARY, "-a pic.vz");
    EXPECT_EQ(r.out.size(), 24u * 65u);
}

TEST_F(Files, SnapshotThroughAPipeIntoVzview)
{
    EXPECT_EQ(shell("'" RASTIK_BINARY "' -q -p -l pic.bmp - | '" VZVIEW_BINARY "' -a - > piped && "
                    "'" RASTIK_BINARY "' -q -p -l pic.bmp && '" VZVIEW_BINARY "' -a pic.vz > direct && "
                    "'" RASTIK_BINARY "' -q -p -l pic.bmp - | '" VZVIEW_BINARY "' -i - > fields"),
              0);
    EXPECT_EQ(text(path("piped")), text(path("direct")));
    EXPECT_EQ(text(path("piped")).size(), 24u * 65u);
    EXPECT_EQ(text(path("fields")).substr(0, 18), "name          PIC\n");
    // A preview to standard output, and nothing but a snapshot from the pipe.
    EXPECT_EQ(shell("'" VZVIEW_BINARY "' pic.vz - < /dev/null > preview.bmp"), 0);
    EXPECT_EQ(readFile(path("preview.bmp")).size(), 54u + 256u * 192u * 3u);
    const Result r = runProgram(VZVIEW_BINARY, "- < pic.bmp");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "not a snapshot standard input: more than 2165 bytes long\n");
}

TEST_F(Files, ClosedStandardStreams)
{
    struct {
        const char *program, *arguments;
        int status;
        std::string err;
    } cases[] = {
        {RASTIK_BINARY, "-q pic.bmp - >&-", 1, "cannot write standard output: Bad file descriptor\n"},
        {RASTIK_BINARY, "-q pic.bmp out >&-", 0, kNoLoaderNote},
        // The snapshot is written; the report is not.
        {RASTIK_BINARY, "pic.bmp out >&-", 1, "cannot write standard output: Bad file descriptor\n"},
        {RASTIK_BINARY, "-q - out <&-", 1, "cannot read standard input: Bad file descriptor\n"},
        {VZVIEW_BINARY, "out.vz >&-", 1, "cannot write standard output: Bad file descriptor\n"},
        {VZTAPE_BINARY, "out.vz - >&-", 1,
         "no loader: the VZ will jump into the picture bytes\ncannot write standard output: Bad file descriptor\n"},
        {VZTAPE_BINARY, "- out.wav <&-", 1, "cannot read standard input: Bad file descriptor\n"},
        // The recording is written; the line about it is not.
        {VZTAPE_BINARY, "out.vz out.wav >&-", 1, "cannot write standard output: Bad file descriptor\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.arguments);
        const int status = shell("'" + std::string(c.program) + "' " + c.arguments + " 2>err");
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(text(path("err")), c.err);
    }
    EXPECT_EQ(readFile(path("out.vz")).size(), 2072u);
    const std::string recording = text(path("out.wav"));
    EXPECT_EQ(recording.substr(0, 4), "RIFF");
    EXPECT_GT(recording.size(), 2072u * 576u);
}

// Standard output appended to the file on standard input: each program
// refuses before it writes, and the file stays as it was.
TEST_F(Files, StandardOutputOntoTheInputIsRefused)
{
    ASSERT_EQ(shell("'" RASTIK_BINARY "' -q -l pic.bmp in.vz"), 0);
    const struct {
        const char *program, *input;
    } cases[] = {{RASTIK_BINARY, "pic.bmp"}, {VZVIEW_BINARY, "in.vz"}, {VZTAPE_BINARY, "in.vz"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.program);
        const Bytes before = readFile(path(c.input));
        EXPECT_EQ(shell("'" + std::string(c.program) + "' - - <" + c.input + " >>" + c.input + " 2>err"), 1);
        EXPECT_EQ(text(path("err")), "will not overwrite the input -\n");
        EXPECT_EQ(readFile(path(c.input)), before);
    }
}

TEST_F(Files, LongAbsolutePath)
{
    // Well over 255 bytes as a whole, each component far below.
    fs::path deep = dir;
    while (deep.string().size() < 300)
        deep /= std::string(60, 'd');
    fs::create_directories(deep);
    fs::copy_file(path("pic.bmp"), deep / "pic.bmp");
    const std::string name = (deep / "pic").string();
    const Result r = runProgram(RASTIK_BINARY, "-q " + name);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile((deep / "pic.vz").string()).size(), 2072u);
    EXPECT_EQ(runProgram(VZVIEW_BINARY, "-i " + (deep / "pic.vz").string()).out.substr(0, 18), "name          PIC\n");
}

TEST_F(Files, NameFieldInUtf8)
{
    // c a f é - three times: 17 bytes; the last é would take the 16th and
    // 17th, so the field ends before it.
    const std::string name = "caf\xC3\xA9-caf\xC3\xA9-caf\xC3\xA9.bmp";
    fs::copy_file(path("pic.bmp"), path(name));
    ASSERT_EQ(runProgram(RASTIK_BINARY, "-q '" + name + "' out").status, 0);
    const Bytes out = readFile(path("out.vz"));
    const std::string field = "CAF\xC3\xA9-CAF\xC3\xA9-CAF";
    EXPECT_EQ(std::string(out.begin() + 4, out.begin() + 20), field + std::string(1, '\0'));
    // vzview shows the bytes that are not printable ASCII written out.
    EXPECT_EQ(runProgram(VZVIEW_BINARY, "-i out.vz").out.substr(0, 42),
              "name          CAF\\xC3\\xA9-CAF\\xC3\\xA9-CAF\n");
}

TEST_F(Files, ReplacedFileLosesSetuidSetgidAndSticky)
{
    writeFile(path("pic.vz"), Bytes(10, 0));
    ASSERT_EQ(chmod(path("pic.vz").c_str(), 07755), 0);
    ASSERT_EQ(runProgram(RASTIK_BINARY, "-q pic.bmp").status, 0);
    struct stat st;
    ASSERT_EQ(stat(path("pic.vz").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(st.st_size, 2072);
}

// A signal that would end the process, sent while the temporary file
// exists, waits until it is renamed: the output is whole and nothing is left
// beside it, and then the signal ends the process.
TEST_F(Files, SignalsWaitUntilTheOutputIsInPlace)
{
    for (int signal : {SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF,
                       SIGRTMIN}) {
        SCOPED_TRACE(signal);
        const std::string name = path("out.vz");
        const pid_t child = fork();
        if (child == 0) {
            OutputFile output;
            if (!createOutput(output, name.c_str()))
                _exit(2);
            std::fputs("complete", output.stream);
            raise(signal); // held: the child goes on
            if (files().size() != 2)
                _exit(3); // pic.bmp and the temporary file
            commitOutput(output);
            _exit(4); // not reached: the signal ends the child here
        }
        int raw;
        ASSERT_EQ(waitpid(child, &raw, 0), child);
        EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == signal) << raw;
        EXPECT_EQ(text(name), "complete");
        EXPECT_EQ(files(), (std::set<std::string>{"pic.bmp", "out.vz"}));
        fs::remove(name);
    }
}

} // namespace
