// The page's entry points (page.js calls them): the browser's decoded rows
// into the row stream the command line uses, the screen of the picture
// modes as rastik makes it, its snapshot and its recording as vztape makes
// it, and the pictures of the screen and of -p's candidates as the VZ shows
// them. The settings are rastik's own command line, read by its parser:
// the words after "rastik", one a line, the picture's file name among them.
//
// One picture at a time:
//   rastik_strip(width, rows)          room for rows x width RGBA pixels
//   rastik_start(width, height, words) a stream for the picture as the
//                                      options lay it
//   rastik_add(y, rows)                the strip's rows as rows y, y + 1, ...
//   rastik_make(words, inverted)       the screen, snapshot, recording and
//                                      pictures, once every row is in
// then the results through the other functions. A stream serves every
// setting but those of how the rows go in (the proportions, the colour
// under transparent pixels): rastik_make asks for the rows again then.
#include "cli/picture_modes.h"
#include "cli/run_options.h"
#include "formats/picture_reader.h"
#include "tape/tape_recording.h"
#include "vz/vz_block.h"
#include "vz/vz_file.h"
#include "vz/vz_screen.h"
#include "vz/vz_text.h"

#include <emscripten/emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kMaxStripBytes = size_t{64} << 20; // the rows handed over at once

// A picture of the screen, each screen pixel 2 x 3, RGBA.
using ShownPixels = uint8_t[kShownHeight][kShownWidth][4];

struct Page {
    RunOptions options;
    RowStream rows;
    PictureWorkspace pictures;
    uint8_t background[3];
    std::vector<uint8_t> strip;  // RGBA rows from the browser
    uint32_t stripWidth, stripRows;
    std::vector<uint8_t> rgb;    // one row laid over the background
    uint8_t screen[kScreenBytes];
    ModeScreen made;
    std::string said;            // what rastik prints about the screen
    std::vector<uint8_t> snapshot, recording;
    VzBlock block;
    TapeBytes tape;
    ShownPixels shown;
    std::string label;
};

// The page's one record, made on first use (megabytes: not for the stack)
// and kept for the page's life.
Page &page()
{
    static Page *p = new Page{};
    return *p;
}

// A stream into memory; take() closes it and gives what was written.
struct MemoryStream {
    char *data = nullptr;
    size_t size = 0;
    FILE *stream = nullptr;
    MemoryStream() { stream = open_memstream(&data, &size); }
    ~MemoryStream()
    {
        if (stream != nullptr)
            std::fclose(stream);
        std::free(data);
    }
    MemoryStream(const MemoryStream &) = delete;
    MemoryStream &operator=(const MemoryStream &) = delete;
    std::vector<uint8_t> take()
    {
        std::fclose(stream);
        stream = nullptr;
        return std::vector<uint8_t>(data, data + size);
    }
};

// The screen as the VZ shows it: the graphics screen in colourSet's
// measured colours, or the text screen's blocks (4 x 6 shown pixels each).
void showScreen(const uint8_t *screen, bool textBlocks, unsigned colourSet, ShownPixels &shown)
{
    constexpr uint32_t blockWidth = kShownWidth / kBlocksAcross, blockHeight = kShownHeight / kBlocksDown;
    for (uint32_t y = 0; y < kShownHeight; y++)
        for (uint32_t x = 0; x < kShownWidth; x++) {
            const uint8_t *rgb =
                textBlocks ? textColourRgb(textBlockColour(screen, x / blockWidth, y / blockHeight))
                           : VzMeasuredColours[colourSet][screenPixel(screen, x / kDotsAcross, y / kDotsDown)];
            std::memcpy(shown[y][x], rgb, 3);
            shown[y][x][3] = 255;
        }
}

// The snapshot as rastik writes it.
std::vector<uint8_t> snapshotBytes(const RunOptions &options, const uint8_t *screen, ModeScreen made)
{
    MemoryStream out;
    const auto address = static_cast<uint16_t>(options.loadAddress);
    if (made.textBlocks)
        writeVzTextFile(out.stream, nameFieldSource(options), address, options.withLoader, screen);
    else
        writeVzFile(out.stream, nameFieldSource(options), address, options.withLoader, screen, made.colourSet);
    return out.take();
}

// The recording of the snapshot as vztape writes it; empty when the
// snapshot does not read back.
std::vector<uint8_t> recordingBytes(const std::vector<uint8_t> &snapshot, bool inverted, VzBlock &block,
                                    TapeBytes &tape)
{
    FILE *in = fmemopen(const_cast<uint8_t *>(snapshot.data()), snapshot.size(), "rb");
    if (in == nullptr)
        return {};
    size_t size;
    const Fault fault = readVzBlock(in, block, size);
    std::fclose(in);
    if (faulty(fault))
        return {};
    makeTapeBytes(block, tape);
    TapeSignal signal = kTapeDefaultSignal;
    signal.inverted = inverted;
    const uint32_t count = tapeSampleCount(tape, signal);
    std::vector<uint8_t> wav(kWavHeaderSize + size_t{2} * count);
    makeWavHeader(wav.data(), count);
    uint8_t *out = wav.data() + kWavHeaderSize;
    for (uint32_t index = 0; index < count; index++) {
        const auto sample = static_cast<uint16_t>(tapeSample(tape, index, signal));
        *out++ = static_cast<uint8_t>(sample);
        *out++ = static_cast<uint8_t>(sample >> 8);
    }
    return wav;
}

// Reads the command line's words (one a line) into options. False when
// rastik would refuse them or they ask for no picture mode's screen (the
// default matching is the command line's alone).
bool readWords(const char *text, RunOptions &options)
{
    std::vector<std::string> words;
    for (const char *at = text; *at != 0;) {
        const char *end = std::strchr(at, '\n');
        words.emplace_back(at, end != nullptr ? static_cast<size_t>(end - at) : std::strlen(at));
        at = end != nullptr ? end + 1 : at + words.back().size();
    }
    std::vector<const char *> arguments;
    for (const std::string &w : words)
        arguments.push_back(w.c_str());
    options = RunOptions{};
    return parseCommandLine(static_cast<int>(arguments.size()), arguments.data(), options) == 0 &&
           !options.answered && options.inputName[0] != 0 && usesPictureModes(options);
}

// The colour transparent pixels are laid over, as rastik's readers are
// told it (readerSettings): -k's, else black for the text blocks, else
// colour 0 of the set given, or of set 0.
const uint8_t *backgroundOf(const RunOptions &options)
{
    return options.backgroundGiven ? options.background
           : options.textBlocks    ? VzTextBlack
                                   : VzMeasuredColours[options.colourSetGiven ? options.colourSet : 0][0];
}

} // namespace

extern "C" {

// Room for rows x width RGBA pixels, or nullptr when that is too large.
EMSCRIPTEN_KEEPALIVE uint8_t *rastik_strip(uint32_t width, uint32_t rows)
{
    Page &p = page();
    if (width == 0 || width > kMaxPictureSide || rows == 0 || size_t{4} * width * rows > kMaxStripBytes)
        return nullptr;
    p.strip.resize(size_t{4} * width * rows);
    p.rgb.resize(size_t{3} * width);
    p.stripWidth = width;
    p.stripRows = rows;
    return p.strip.data();
}

// Starts the stream for a picture of width x height, laid on the screen and
// over the background as the words ask. Returns 0, or 1 when the size is
// out of range or the words are refused.
EMSCRIPTEN_KEEPALIVE int rastik_start(uint32_t width, uint32_t height, const char *words)
{
    Page &p = page();
    if (width == 0 || height == 0 || width > kMaxPictureSide || height > kMaxPictureSide ||
        !readWords(words, p.options))
        return 1;
    std::memcpy(p.background, backgroundOf(p.options), 3);
    p.rows.wantScreen = false;
    p.rows.wantView = true;
    p.rows.proportions = p.options.proportions;
    p.rows.position = p.options.position;
    p.rows.keepPixels = nullptr;
    p.rows.keepBytes = 0;
    startRowStream(p.rows, width, height);
    return 0;
}

// Adds the first count rows of the strip as picture rows y, y + 1, ...
// Returns 0, or 1 when they do not fit the strip or the picture.
EMSCRIPTEN_KEEPALIVE int rastik_add(uint32_t y, uint32_t count)
{
    Page &p = page();
    if (p.stripWidth != p.rows.width || count > p.stripRows || y > p.rows.height || count > p.rows.height - y)
        return 1;
    for (uint32_t i = 0; i < count; i++) {
        compositeOverBackground(p.strip.data() + size_t{4} * p.stripWidth * i, p.stripWidth, p.background,
                                p.rgb.data());
        addPictureRow(p.rows, y + i, p.rgb.data());
    }
    return 0;
}

// Makes the screen of the complete stream as rastik does with the words,
// then its snapshot, its recording (inverted: vztape -i) and its picture.
// Returns 0; 2 when the words lay the rows otherwise than the stream has
// them (rastik_start again, then the rows); 1 when the stream is not
// complete or the words are refused.
EMSCRIPTEN_KEEPALIVE int rastik_make(const char *words, int inverted)
{
    Page &p = page();
    RunOptions &o = p.options;
    if (!rowStreamComplete(p.rows) || !readWords(words, o))
        return 1;
    if (o.proportions != p.rows.proportions || o.position != p.rows.position || std::memcmp(backgroundOf(o), p.background, 3) != 0)
        return 2;
    MemoryStream console;
    p.made = makePictureModeScreen(o, p.rows.view, p.pictures, console.stream, p.screen);
    const std::vector<uint8_t> said = console.take();
    p.said.assign(said.begin(), said.end());
    p.snapshot = snapshotBytes(o, p.screen, p.made);
    p.recording = recordingBytes(p.snapshot, inverted != 0, p.block, p.tape);
    showScreen(p.screen, p.made.textBlocks, p.made.colourSet, p.shown);
    return 0;
}

EMSCRIPTEN_KEEPALIVE const uint8_t *rastik_shown() { return &page().shown[0][0][0]; }
EMSCRIPTEN_KEEPALIVE const char *rastik_said() { return page().said.c_str(); }
EMSCRIPTEN_KEEPALIVE const uint8_t *rastik_snapshot() { return page().snapshot.data(); }
EMSCRIPTEN_KEEPALIVE uint32_t rastik_snapshot_size() { return static_cast<uint32_t>(page().snapshot.size()); }
EMSCRIPTEN_KEEPALIVE const uint8_t *rastik_recording() { return page().recording.data(); }
EMSCRIPTEN_KEEPALIVE uint32_t rastik_recording_size() { return static_cast<uint32_t>(page().recording.size()); }

// The screens -p tried for the last screen made (none without -p).
EMSCRIPTEN_KEEPALIVE uint32_t rastik_candidates()
{
    const Page &p = page();
    return p.options.bestPicture ? p.pictures.trials.count : 0;
}

// Candidate index's picture in the shown pixels (rastik_shown), and its
// label: "set|method|weight|colour difference|structure|measured|chosen".
EMSCRIPTEN_KEEPALIVE const char *rastik_candidate(uint32_t index)
{
    Page &p = page();
    if (index >= rastik_candidates())
        return "";
    const Candidate &c = p.pictures.trials.candidates[index];
    showScreen(c.screen, c.choice.textBlocks, c.choice.colourSet, p.shown);
    const bool chosen = c.choice.textBlocks == p.made.textBlocks &&
                        (p.made.textBlocks ? std::memcmp(c.screen, p.screen, kTextBytes) == 0
                                           : c.choice.colourSet == p.made.colourSet &&
                                                 std::memcmp(c.screen, p.screen, kScreenBytes) == 0);
    char text[160];
    std::snprintf(text, sizeof text, "%s|%s|%g|%.2f|%.3f|%d|%d", c.choice.textBlocks ? "text" : (c.choice.colourSet ? "1" : "0"),
                  c.choice.textBlocks ? "blocks" : ditherMethodName(c.choice.method),
                  static_cast<double>(c.choice.lightnessWeight), static_cast<double>(c.choice.likeness.colourDifference),
                  static_cast<double>(c.choice.likeness.structure), c.measured ? 1 : 0, chosen ? 1 : 0);
    p.label = text;
    return p.label.c_str();
}

} // extern "C"
