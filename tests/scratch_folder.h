// A scratch folder for tests that run the built programs, and a way to run
// them there and collect what they print.
#ifndef RASTIK_TESTS_SCRATCH_FOLDER_H
#define RASTIK_TESTS_SCRATCH_FOLDER_H

#include "bmp_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <sys/wait.h>

namespace fs = std::filesystem;

// The line rastik writes on standard error after a snapshot without the
// loader.
inline const std::string kNoLoaderNote =
    "the snapshot holds no loader: run as a program (CRUN, a quickload) the VZ would run the picture's bytes; it "
    "is for a program of one's own that copies it to 7000h, and -l makes one that shows itself\n";

struct Result {
    int status;
    std::string out, err;
};

inline std::string text(const std::string &path)
{
    const Bytes b = readFile(path);
    return std::string(b.begin(), b.end());
}

class ScratchFolder : public testing::Test {
  protected:
    fs::path dir;

    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "rastik-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const std::string &name) const { return (dir / name).string(); }

    // Runs program in the scratch folder; shell is put before it (limits,
    // umask) and arguments are passed to the shell as written.
    Result runProgram(const std::string &program, const std::string &arguments, const std::string &shell = "")
    {
        const std::string command = "cd '" + dir.string() + "' && " + shell + " exec '" + program + "' " +
                                    arguments + " >.stdout 2>.stderr";
        const int raw = std::system(command.c_str());
        Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), text(path(".stdout")),
                 text(path(".stderr"))};
        fs::remove(path(".stdout"));
        fs::remove(path(".stderr"));
        return r;
    }

    std::set<std::string> files() const
    {
        std::set<std::string> names;
        for (const auto &entry : fs::directory_iterator(dir))
            names.insert(entry.path().filename().string());
        return names;
    }
};

#endif
