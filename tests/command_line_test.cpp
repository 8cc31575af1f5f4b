// The command-line rules as a user meets them, run through the built tool:
// bundled letters, refusals, help and version, the quiet run, several
// inputs into a folder, the picture given as the output name, the
// extension-less input.
#include "bmp_writer.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <map>

namespace {

class Rules : public ScratchFolder {
  protected:
    // Every file below the scratch folder with its size, folders by name.
    std::map<std::string, uintmax_t> tree() const
    {
        std::map<std::string, uintmax_t> found;
        for (const auto &entry : fs::recursive_directory_iterator(dir)) {
            const std::string name = fs::relative(entry.path(), dir).string();
            found[name] = entry.is_regular_file() ? entry.file_size() : 0;
        }
        return found;
    }
};

// A 256 x 192 picture of four colour bands.
Bytes bandsPicture()
{
    TestBmp p;
    p.width = 256;
    p.height = 192;
    p.bitCount = 4;
    p.palette = {0x00F000, 0xF0F000, 0x0000F0, 0xF00000};
    p.palette.resize(16, 0x808080);
    p.pixel = [](int x, int) { return unsigned(x / 64); };
    return makeBmp(p);
}

TEST_F(Rules, CommandLineRules)
{
    const Bytes picture = bandsPicture();
    fs::create_directory(path("a"));
    fs::create_directory(path("b"));
    for (const char *name : {"cat.bmp", "alice.bmp", "bob.bmp", "noext", "a/x.bmp", "b/x.bmp"})
        writeFile(path(name), picture);
    const std::string notes = "notes, not a picture\n";
    for (const char *name : {"notes.bmp", "noext.png", "order.jpg", "order2.gif"})
        writeFile(path(name), Bytes(notes.begin(), notes.end()));
    for (const char *name : {"order.png", "order2.jpeg"})
        writeFile(path(name), picture);
    // Pictures of the other formats read, by their first bytes alone.
    writeFile(path("photo.jpg"), Bytes{0xFF, 0xD8, 0xFF, 0xE0});
    writeFile(path("logo.png"), Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    writeFile(path("anim.gif"), Bytes{'G', 'I', 'F', '8', '9', 'a'});
    fs::create_directory(path("vz"));
    const std::map<std::string, uintmax_t> before = tree();
    const std::string usage = "usage: rastik [options] filename<.bmp> [outfile.vz]\n";
    const std::string bestLine = "best picture: colour set ";
    const struct {
        std::string arguments;
        int status;
        std::string out;    // what standard output starts with ("" : is empty)
        std::string err;
        std::map<std::string, uintmax_t> written;
    } cases[] = {
        // Bundles: letters without a value in one word, or one letter and its value.
        {"-lq cat.bmp", 0, "", "", {{"cat.vz", 2097}}},
        {"-qlp cat.bmp", 0, bestLine, "", {{"cat.vz", 2097}}},
        {"-pLQ cat.bmp", 0, bestLine, "", {{"cat.vz", 2097}}},
        {"-q -b8000 -c1 -dsearch cat.bmp", 0, "colour set 1 is not kept", kNoLoaderNote, {{"cat.vz", 2072}}},
        // The text screen: a quiet run prints nothing of it but the -p line;
        // -v's lines of the screens tried stay, as -v asks for them.
        {"-qtl cat.bmp", 0, "", "", {{"cat.vz", 561}}},
        {"-tq cat.bmp", 0, "", kNoLoaderNote, {{"cat.vz", 536}}},
        {"-qtp cat.bmp", 0, "best picture: text blocks (eight colours on black)", kNoLoaderNote, {{"cat.vz", 536}}},
        {"-qpv cat.bmp", 0, "tried: colour set 0", kNoLoaderNote, {{"cat.vz", 2072}}},
        {"-lxyz cat.bmp", 1, "", "unknown option -lxyz\n", {}},
        {"-lb8000 cat.bmp", 1, "", "unknown option -lb8000\n", {}},
        {"-qc1 cat.bmp", 1, "", "unknown option -qc1\n", {}},
        {"-q cat.bmp --quiet", 1, "", "unknown option --quiet\n", {}},
        // -a alone lays the picture out but keeps the default matching: no
        // line about a colour set.
        {"-q -afit cat.bmp", 0, "",  kNoLoaderNote, {{"cat.vz", 2072}}},
        // Help and version on standard output, as soon as they are met.
        {"-h", 0, usage, "", {}},
        {"--help cat.bmp", 0, usage, "", {}},
        {"-lh cat.bmp", 0, usage, "", {}},
        {"cat.bmp --version -x", 0, "rastik " RASTIK_VERSION "\n", "", {}},
        {"-x --help", 1, "", "unknown option -x\n", {}},
        {"-hx", 1, "", "unknown option -hx\n", {}},
        // Quiet: no report, re-sampling or load address lines.
        {"-q cat.bmp", 0, "",  kNoLoaderNote, {{"cat.vz", 2072}}},
        {"cat.bmp", 0, "BMP\tbfType          $4D42\n",  kNoLoaderNote, {{"cat.vz", 2072}}},
        // The wildcard trap: rastik -l *.bmp with two pictures.
        {"-l alice.bmp bob.bmp", 1, "", "bob.bmp is a picture, not an output name\n", {}},
        {"-q cat.bmp ./cat.bmp", 1, "", "./cat.bmp is a picture, not an output name\n", {}},
        {"cat.bmp photo.jpg", 1, "", "photo.jpg is a picture, not an output name\n", {}},
        {"cat.bmp logo.png", 1, "", "logo.png is a picture, not an output name\n", {}},
        {"cat.bmp anim.gif", 1, "", "anim.gif is a picture, not an output name\n", {}},
        {"-q cat.bmp notes.bmp", 0, "",  kNoLoaderNote, {{"notes.vz", 2072}}},
        // Several inputs into a folder, with or without the slash; each
        // input's lines under its name, quiet or not.
        {"-q cat.bmp alice.bmp vz", 0, "cat.bmp:\nalice.bmp:\n", kNoLoaderNote, {{"vz/cat.vz", 2072}, {"vz/alice.vz", 2072}}},
        {"-q -l ./cat.bmp vz/", 0, "", "", {{"vz/cat.vz", 2097}}},
        {"-q cat.bmp notes.bmp nobody vz", 1, "cat.bmp:\nnotes.bmp:\nnobody:\n", "notes.bmp: Not a windows bitmap 'BM'\n"
         "notes.bmp is in no format rastik reads (BMP, PNG, JPEG and GIF): convert it first, e.g. convert photo.webp BMP3:- | rastik -l - photo.vz\n"
         "cannot open nobody.bmp: No such file or directory\n" + kNoLoaderNote, {{"vz/cat.vz", 2072}}},
        // Two inputs of one last component: the later one is refused, not
        // let replace the earlier one's snapshot; the others go on.
        {"-q a/x.bmp b/x.bmp cat.bmp vz/", 1, "a/x.bmp:\nb/x.bmp:\ncat.bmp:\n", "will not overwrite vz/x.vz, just written from a/x.bmp\n" + kNoLoaderNote,
         {{"vz/x.vz", 2072}, {"vz/cat.vz", 2072}}},
        {"-q a/x.bmp a/x vz", 1, "a/x.bmp:\na/x:\n", "will not overwrite vz/x.vz, just written from a/x.bmp\n" + kNoLoaderNote, {{"vz/x.vz", 2072}}},
        {"cat.bmp alice.bmp bob.bmp", 1, "",
         "too many arguments bob.bmp\nto convert several pictures, give a folder as the last name (e.g. rastik -l *.jpg vz/)\n", {}},
        {"cat.bmp alice.bmp nowhere/", 1, "", "no folder nowhere/\n", {}},
        // A name without an extension: name.bmp first, then the name itself,
        // then .png, .jpg, .jpeg and .gif.
        {"-q noext", 0, "", kNoLoaderNote, {{"noext.vz", 2072}}},
        {"-q alice", 0, "", kNoLoaderNote, {{"alice.vz", 2072}}},
        {"-q order", 0, "", kNoLoaderNote, {{"order.vz", 2072}}},
        {"-q order2", 0, "", kNoLoaderNote, {{"order2.vz", 2072}}},
        {"-q nothing", 1, "", "cannot open nothing.bmp: No such file or directory\n", {}},
        // A last name that can only be a folder that is not there, refused
        // before any work; too many names, with how to convert several.
        {"cat.bmp nowhere/", 1, "", "no folder nowhere/\n", {}},
        {"cat.bmp alice.bmp nowhere", 1, "", "no folder nowhere\n", {}},
        // What a refused word or file wants.
        {"-help cat.bmp", 1, "", "unknown option -help\n-h or --help prints the usage, --version the version\n", {}},
        {"-qlv cat.bmp", 0, "", "-v does nothing without -p (it prints every screen -p tries)\n", {{"cat.vz", 2097}}},
        {"-q notes.bmp", 1, "", "Not a windows bitmap 'BM'\n" "notes.bmp is in no format rastik reads (BMP, PNG, JPEG and GIF): convert it first, e.g. convert photo.webp BMP3:- | rastik -l - photo.vz\n", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        const Result r = runProgram(RASTIK_BINARY, c.arguments);
        EXPECT_EQ(r.status, c.status);
        if (c.out.empty())
            EXPECT_EQ(r.out, "");
        else
            EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << r.out;
        EXPECT_EQ(r.err, c.err);
        std::map<std::string, uintmax_t> expected = before;
        expected.insert(c.written.begin(), c.written.end());
        EXPECT_EQ(tree(), expected);
        for (const auto &written : c.written)
            fs::remove(path(written.first));
    }
}

TEST_F(Rules, VzviewAndVztapeHelpAndVersion)
{
    const std::string view = "usage: vzview [options] snapshot.vz [preview.bmp]\n";
    const std::string tape = "usage: vztape [options] snapshot.vz [recording.wav]\n";
    const struct {
        const char *program;
        std::string arguments, out;
    } cases[] = {
        {VZVIEW_BINARY, "--version", "vzview " RASTIK_VERSION "\n"},
        {VZVIEW_BINARY, "-h", view},
        {VZVIEW_BINARY, "-ah missing.vz", view},
        {VZVIEW_BINARY, "--help missing.vz", view},
        {VZTAPE_BINARY, "--version missing.vz", "vztape " RASTIK_VERSION "\n"},
        {VZTAPE_BINARY, "-H", tape},
        {VZTAPE_BINARY, "-ih missing.vz", tape},
        {VZTAPE_BINARY, "-I missing.vz --help", tape},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.arguments);
        const Result r = runProgram(c.program, c.arguments);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(Rules, FolderOutputGoesOnPastAFailingInput)
{
    const Bytes picture = bandsPicture();
    writeFile(path("a.bmp"), picture);
    writeFile(path("b.bmp"), Bytes(picture.begin(), picture.begin() + 54));
    fs::create_directory(path("sub"));
    writeFile(path("sub/c.bmp"), picture);
    fs::create_directory(path("out"));
    writeFile(path("out/c.vz"), Bytes{'o', 'l', 'd'});
    const Result r = runProgram(RASTIK_BINARY, "-l a.bmp b.bmp sub/c.bmp out");
    EXPECT_EQ(r.status, 1);
    // Each input's report under its name, in order.
    const size_t a = r.out.find("a.bmp:\nBMP\t"), b = r.out.find("b.bmp:\nBMP\t"), c = r.out.find("sub/c.bmp:\nBMP\t");
    ASSERT_NE(a, std::string::npos) << r.out;
    ASSERT_NE(b, std::string::npos) << r.out;
    ASSERT_NE(c, std::string::npos) << r.out;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_EQ(r.err, "unexpected end of file b.bmp\n");
    EXPECT_EQ(readFile(path("out/a.vz")).size(), 2097u);
    EXPECT_EQ(readFile(path("out/c.vz")).size(), 2097u);
    EXPECT_FALSE(fs::exists(path("out/b.vz")));
}

} // namespace
