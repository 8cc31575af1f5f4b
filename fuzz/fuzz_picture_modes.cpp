// libFuzzer target: small pictures through the picture modes, in-process,
// with every colour set, dither method and proportions, with and without
// -p, and the text screen's blocks (-t), as the options of one run would
// ask for them (-t with -c or -d is refused by the command line, so it is
// -t alone here). The first byte chooses the options, the next two the size
// (1 to 32 pixels each way), and the rest, repeated as needed, are the
// pixels' red, green and blue.
#include "cli/picture_modes.h"
#include "cli/run_options.h"
#include "vz/vz_text.h"

#include <cstdio>
#include <cstring>

static FILE *sink;
static PictureWorkspace workspace; // the run's, kept from input to input as a batch keeps it
static RowStream rows;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    sink = std::fopen("/dev/null", "wb");
    return sink != nullptr ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr uint32_t kLargest = 32;
    if (size < 4)
        return 0;
    const unsigned choice = data[0];
    RunOptions options{};
    options.colourSetGiven = choice % 3 != 0;  // not given, -c0, -c1
    options.colourSet = choice % 3 == 2 ? 1 : 0;
    const unsigned dither = choice / 3 % 5;    // not given, or one of the four
    options.ditherGiven = dither != 0;
    options.dither = static_cast<DitherMethod>(dither != 0 ? dither - 1 : 0);
    options.proportions = static_cast<Proportions>(choice / 15 % 3);
    options.bestPicture = choice / 45 % 2 != 0;  // -p
    options.withLoader = choice >= 90 && choice < 220;
    options.verbose = choice % 2 != 0;          // -v: the lines of the screens tried
    if (choice >= 180) {                        // -t, alone or with -p
        options.textBlocks = true;
        options.colourSetGiven = options.ditherGiven = false;
    }

    static uint8_t pixels[kLargest * kLargest * 3];
    Picture picture;
    picture.width = data[1] % kLargest + 1;
    picture.height = data[2] % kLargest + 1;
    picture.stride = 3 * picture.width;
    picture.pixels = pixels;
    const uint8_t *colours = data + 3;
    const size_t count = size - 3;
    for (size_t i = 0; i < size_t{picture.stride} * picture.height; i++)
        pixels[i] = colours[i % count];

    rows.wantScreen = false;
    rows.wantView = true;
    rows.proportions = options.proportions;
    rows.position = options.position;
    rows.vectors = fastestVectorBody();
    startRowStream(rows, picture.width, picture.height);
    addPicture(rows, picture);
    uint8_t screen[kScreenBytes];
    const ModeScreen made = makePictureModeScreen(options, rows.view, workspace, sink, screen);
    if (made.colourSet > 1 || (options.textBlocks && !made.textBlocks))
        __builtin_trap();
    // A text screen is block cells only, each a colour and four blocks; a
    // cell with no block lit is always written 80h.
    if (made.textBlocks)
        for (uint32_t i = 0; i < kTextBytes; i++)
            if ((screen[i] & kBlockCell) == 0 || ((screen[i] & 0x0F) == 0 && screen[i] != kBlockCell))
                __builtin_trap();
    return 0;
}
