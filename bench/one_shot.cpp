// The smallest durable one-shot program, for bench.py: writes a 2 KB file
// under a temporary name beside OUT, syncs it, renames it to OUT and syncs
// the folder, as rastik writes its snapshot. Its time is the floor of any
// run that leaves a file that survives a power cut.
//   one_shot OUT
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: one_shot OUT\n");
        return 2;
    }
    const std::string out = argv[1], temporary = out + ".tmp";
    const size_t slash = out.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : out.substr(0, slash + 1);
    char bytes[2072];
    std::memset(bytes, 0xAA, sizeof bytes);
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes) || fsync(fd) != 0 ||
        close(fd) != 0 || rename(temporary.c_str(), out.c_str()) != 0)
        return 1;
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir < 0 || fsync(dir) != 0)
        return 1;
    close(dir);
    return 0;
}
