// The BMP reader: the byte source fed to the stream decoder, its header
// fields as report lines.
#include "formats/bmp_reader.h"

#include "formats/bmp/decoder_state.h"

#include <cstdio>
#include <memory>

namespace {

// The bytes a BMP may hold: 64 MiB of headers, colour table and gap, and 4
// for every pixel and row decoded so far (a 32-bit pixel, a 1-bit row's
// pad). Data that decode nothing (run-length deltas of 0, on and on) cannot
// be a picture: on a pipe they would never end.
constexpr uint64_t kBmpFreeBytes = uint64_t{64} << 20;
constexpr uint64_t kBmpBytesPerPixel = 4;

// The bytes the pixels decoded so far allow.
uint64_t allowedBytes(const DecoderState &s)
{
    if (!s.rowsStarted)
        return kBmpFreeBytes;
    const uint64_t rows = s.height - s.rowsLeft;
    return kBmpFreeBytes + kBmpBytesPerPixel * (rows * s.width + s.column + rows);
}

void reportFileHeader(ReadResult &result, const BmpFileHeader &h)
{
    addReportLine(result, "bfType", "$%04X", static_cast<unsigned>(h.bfType));
    addReportLine(result, "bfReserved", "$%08lX", static_cast<unsigned long>(h.bfReserved));
    addReportLine(result, "bfOffBits", "$%08lX", static_cast<unsigned long>(h.bfOffBits));
}

void reportInfoHeader(ReadResult &result, const BmpInfoHeader &h)
{
    addReportLine(result, "biSize", "%lu", static_cast<unsigned long>(h.biSize));
    addReportLine(result, "biWidth", "%ld", static_cast<long>(h.biWidth));
    addReportLine(result, "biHeight", "%ld", static_cast<long>(h.biHeight));
    addReportLine(result, "biPlanes", "%u", static_cast<unsigned>(h.biPlanes));
    addReportLine(result, "biBitCount", "%u", static_cast<unsigned>(h.biBitCount));
    addReportLine(result, "biCompression", "%lu", static_cast<unsigned long>(h.biCompression));
    addReportLine(result, "biSizeImage", "%lu", static_cast<unsigned long>(h.biSizeImage));
    addReportLine(result, "biXPelsPerMeter", "%ld", static_cast<long>(h.biXPelsPerMeter));
    addReportLine(result, "biYPelsPerMeter", "%ld", static_cast<long>(h.biYPelsPerMeter));
    addReportLine(result, "biClrUsed", "%lu", static_cast<unsigned long>(h.biClrUsed));
    addReportLine(result, "biClrImportant", "%lu", static_cast<unsigned long>(h.biClrImportant));
}

} // namespace

void readBmp(ByteSource &source, const ReaderSettings &settings, const PictureRows &rows, ReadResult &result)
{
    startResult(result, "BMP");
    const auto state = std::make_unique<DecoderState>();
    startDecoder(*state, rows, settings.vectors);
    if (settings.bmpAlpha)
        blendAlphaOver(*state, settings.background);
    // Every byte of the input, those already in view first, until it ends,
    // the decoder refuses it or has every pixel (what follows is not read),
    // or it holds more than the pixels so far allow.
    uint64_t taken = 0;
    bool overBudget = false;
    while (!faulty(state->fault) && !pictureComplete(*state) && refillSource(source) != 0) {
        const size_t count = static_cast<size_t>(source.end - source.next);
        feedBytes(*state, source.next, count);
        source.next = source.end;
        taken += count;
        if (taken > allowedBytes(*state) && !pictureComplete(*state)) {
            overBudget = true;
            break;
        }
    }
    if (state->fileHeaderRead)
        reportFileHeader(result, state->fileHeader);
    if (state->infoHeaderRead)
        reportInfoHeader(result, state->infoHeader);
    if (overBudget && !faulty(state->fault))
        refuseRead(result, "bad BMP file: %llu bytes and the picture not done", static_cast<unsigned long long>(taken));
    else if (faulty(state->fault))
        result.fault = state->fault;
    else if (!pictureComplete(*state))
        failAtTheInput(result, source.readError, true);
}
