// The fixture writers: libpng, libjpeg and giflib writing into memory.
#include "picture_writers.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Receives each chunk libpng produces and appends it to the Bytes that makePng registered as the
// io pointer.
void appendPng(png_structp png, png_bytep data, size_t length)
{
    Bytes &out = *static_cast<Bytes *>(png_get_io_ptr(png));
    out.insert(out.end(), data, data + length);
}

// Has to exist although it does nothing: given a null flush function, libpng installs its own,
// which would treat the io pointer as a stdio FILE.
void flushNothing(png_structp) {}

// Samples per pixel for a PNG colour type. A palette picture (3) counts as one, since its pixels
// are single indices.
unsigned channelsOf(int colourType)
{
    switch (colourType) {
    case 0: case 3: return 1;
    case 4: return 2;
    case 2: return 3;
    default: return 4;
    }
}

// giflib compares the count returned here with the count it asked to write, so the full length
// must be reported.
int appendGif(GifFileType *file, const GifByteType *data, int length)
{
    Bytes &out = *static_cast<Bytes *>(file->UserData);
    out.insert(out.end(), data, data + length);
    return length;
}

} // namespace

Bytes makePng(const TestPng &p)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so a failure in any later png call ends in an
    // empty result, with both structs released.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, appendPng, flushNothing);
    png_set_IHDR(png, info, p.width, p.height, p.depth, p.colourType,
                 p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    for (uint32_t c : p.palette)
        palette.push_back({png_byte(c >> 16), png_byte(c >> 8), png_byte(c)});
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    // A single key value is a grey level and three are red, green and blue; any other count leaves
    // the key at zero.
    png_color_16 key{};
    if (p.keyColour.size() == 1)
        key.gray = p.keyColour[0];
    if (p.keyColour.size() == 3)
        key.red = p.keyColour[0], key.green = p.keyColour[1], key.blue = p.keyColour[2];
    if (!p.paletteAlpha.empty() || !p.keyColour.empty())
        png_set_tRNS(png, info, p.paletteAlpha.empty() ? nullptr : p.paletteAlpha.data(),
                     int(p.paletteAlpha.size()), p.keyColour.empty() ? nullptr : &key);
    png_write_info(png, info);
    const unsigned channels = channelsOf(p.colourType);
    // Rows are packed to whole bytes, rounded up: 5 grey pixels at depth 2 need 10 bits, so (10 +
    // 7) / 8 = 2 bytes. The zero fill matters, because samples below 16 bits are ORed in.
    std::vector<Bytes> rows(p.height, Bytes((size_t(p.width) * channels * p.depth + 7) / 8));
    for (uint32_t y = 0; y < p.height; y++)
        for (uint32_t x = 0; x < p.width; x++)
            for (unsigned c = 0; c < channels; c++) {
                const uint32_t v = p.sample(x, y, c);
                const size_t bit = (size_t(x) * channels + c) * p.depth;
                if (p.depth == 16) {
                    // PNG stores 16-bit samples high byte first.
                    rows[y][bit / 8] = uint8_t(v >> 8);
                    rows[y][bit / 8 + 1] = uint8_t(v);
                } else {
                    // Packs from the high bit down: at depth 2, one channel, x = 1 starts at bit 2
                    // and shifts by 8 - 2 - 2 = 4. The sample must fit in the depth, or its extra
                    // bits would spill into the pixel to its left.
                    rows[y][bit / 8] |= uint8_t(v << (8 - p.depth - bit % 8));
                }
            }
    // png_write_image makes the Adam7 passes itself and revisits rows, so it needs the whole
    // picture at once.
    std::vector<png_bytep> pointers;
    for (Bytes &row : rows)
        pointers.push_back(row.data());
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Builds a 44-byte APP1 payload: the Exif signature, a TIFF header in the chosen byte order, and
// one directory of two 12-byte entries.
Bytes exifBlock(unsigned orientation, bool bigEndian)
{
    auto put16 = [&](Bytes &b, unsigned v) {
        if (bigEndian)
            b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
        else
            b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
    };
    auto put32 = [&](Bytes &b, uint32_t v) {
        if (bigEndian) {
            put16(b, v >> 16);
            put16(b, v & 0xFFFF);
        } else {
            put16(b, v & 0xFFFF);
            put16(b, v >> 16);
        }
    };
    Bytes b = {'E', 'x', 'i', 'f', 0, 0};
    b.insert(b.end(), bigEndian ? std::initializer_list<uint8_t>{'M', 'M'} : std::initializer_list<uint8_t>{'I', 'I'});
    put16(b, 42);
    // The directory's offset is counted from the byte-order mark, not from the Exif signature, so
    // 8 means straight after this header.
    put32(b, 8);
    put16(b, 2); // two entries: a resolution tag first, then the orientation
    put16(b, 0x011A), put16(b, 5), put32(b, 1), put32(b, 0);
    // A 16-bit value sits in the first half of its four-byte field, hence two put16 calls. With
    // put32, big-endian orientation 6 would become 00 00 00 06 and read back as 0.
    put16(b, 0x0112), put16(b, 3), put32(b, 1), put16(b, orientation), put16(b, 0);
    // A zero offset ends the chain of directories.
    put32(b, 0);
    return b;
}

Bytes makeJpeg(const TestJpeg &p)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The standard handler exits the process on a fatal error, so there is no failure return here
    // as in makePng.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer makes libjpeg allocate and grow its own. The final pointer and
    // size are stored only by jpeg_finish_compress.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = p.width;
    info.image_height = p.height;
    const bool inks = p.kind == JpegKind::cmyk || p.kind == JpegKind::ycck;
    info.input_components = p.kind == JpegKind::grey ? 1 : inks ? 4 : 3;
    info.in_color_space = p.kind == JpegKind::grey ? JCS_GRAYSCALE : inks ? JCS_CMYK : JCS_RGB;
    // Derives its settings from the input colour space, so that must be set first. CMYK input
    // stays CMYK by default, which is why YCCK is requested separately, before the sampling
    // factors that call would reset.
    jpeg_set_defaults(&info);
    if (p.kind == JpegKind::ycck)
        jpeg_set_colorspace(&info, JCS_YCCK);
    jpeg_set_quality(&info, p.quality, TRUE);
    // Full-resolution colour, so that the test's colours come back closely,
    // unless the luma's factors are given.
    for (int c = 0; c < info.num_components; c++)
        info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    info.comp_info[0].h_samp_factor = int(p.lumaAcross);
    info.comp_info[0].v_samp_factor = int(p.lumaDown);
    info.restart_interval = p.restartInterval;
    info.optimize_coding = p.optimiseCoding;
    if (p.progressive)
        jpeg_simple_progression(&info);
    // libjpeg keeps only a pointer to this script, so the vector must outlive the compression, and
    // scan_info is set after the last push_back.
    std::vector<jpeg_scan_info> scans;
    // One shared DC scan, then one scan for each AC coefficient of each component: with three
    // components, 1 + 3 * 63 = 190 scans.
    if (p.scanPerCoefficient) {
        jpeg_scan_info dc{};
        dc.comps_in_scan = info.num_components;
        for (int c = 0; c < info.num_components; c++)
            dc.component_index[c] = c;
        scans.push_back(dc);
        for (int c = 0; c < info.num_components; c++)
            for (int k = 1; k < 64; k++) {
                jpeg_scan_info ac{};
                ac.comps_in_scan = 1;
                ac.component_index[0] = c;
                ac.Ss = ac.Se = k;
                scans.push_back(ac);
            }
        info.scan_info = scans.data();
        info.num_scans = int(scans.size());
    }
    if (p.dcScanPerComponent) {
        // Pass 0 sends each DC value without its lowest bit, pass 1 all the AC coefficients, and
        // pass 2 the missing DC bit. Three components give nine scans.
        for (int pass = 0; pass < 3; pass++)
            for (int c = 0; c < info.num_components; c++) {
                jpeg_scan_info scan{};
                scan.comps_in_scan = 1;
                scan.component_index[0] = c;
                scan.Ss = pass == 1 ? 1 : 0;
                scan.Se = pass == 1 ? 63 : 0;
                scan.Ah = pass == 2 ? 1 : 0;
                scan.Al = pass == 0 ? 1 : 0;
                scans.push_back(scan);
            }
        info.scan_info = scans.data();
        info.num_scans = int(scans.size());
    }
    jpeg_start_compress(&info, TRUE);
    if (p.orientation != 0) {
        // Even orientations are written big-endian and odd ones little-endian, so running through
        // the values covers both byte orders.
        const Bytes exif = exifBlock(p.orientation, p.orientation % 2 == 0);
        // Markers are accepted only between jpeg_start_compress and the first scanline.
        jpeg_write_marker(&info, JPEG_APP0 + 1, exif.data(), unsigned(exif.size()));
    }
    Bytes row(size_t(p.width) * info.input_components);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (info.next_scanline < p.height) {
        const uint32_t y = info.next_scanline;
        for (uint32_t x = 0; x < p.width; x++) {
            const uint32_t c = p.pixel(x, y);
            uint8_t *out = &row[size_t(x) * info.input_components];
            // Grey pictures take only the top byte of the pixel: 0x804020 gives 0x80.
            out[0] = uint8_t(c >> 16);
            if (info.input_components >= 3)
                out[1] = uint8_t(c >> 8), out[2] = uint8_t(c);
            if (info.input_components == 4)
                out[3] = 255;
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

Bytes makeGif(const TestGif &p)
{
    Bytes out;
    int error = 0;
    GifFileType *file = EGifOpen(&out, appendGif, &error);
    std::vector<GifColorType> colours;
    for (uint32_t c : p.palette)
        colours.push_back({GifByteType(c >> 16), GifByteType(c >> 8), GifByteType(c)});
    // giflib wants a power of two as the colour count and returns null otherwise. The map is a
    // copy that stays ours to free.
    ColorMapObject *map = GifMakeMapObject(int(colours.size()), colours.data());
    // Must precede the screen descriptor, which writes the version into the header.
    EGifSetGifVersion(file, true);
    EGifPutScreenDesc(file, int(p.width), int(p.height), 8, 0, map);
    for (const TestGifFrame &f : p.frames) {
        if (f.transparent >= 0) {
            // A graphics control extension applies to the image that follows it, so it goes out
            // before the descriptor.
            GraphicsControlBlock control{};
            control.TransparentColor = f.transparent;
            GifByteType block[4];
            const size_t length = EGifGCBToExtension(&control, block);
            EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, int(length), block);
        }
        EGifPutImageDesc(file, int(f.left), int(f.top), int(f.width), int(f.height), f.interlaced, nullptr);
        // Given data is already coded and bypasses giflib's compressor. It is cut into
        // length-prefixed sub-blocks, so subBlock must be from 1 to 255: 600 bytes at 255 become
        // 255, 255 and 90.
        if (!f.data.empty()) {
            Bytes block;
            for (size_t at = 0; at < f.data.size(); at += f.subBlock) {
                const size_t length = std::min<size_t>(f.subBlock, f.data.size() - at);
                block.assign(1, uint8_t(length));
                block.insert(block.end(), f.data.begin() + long(at), f.data.begin() + long(at + length));
                if (at == 0)
                    EGifPutCode(file, 0, block.data());
                else
                    EGifPutCodeNext(file, block.data());
            }
            // The null block writes the zero terminator and marks the image complete, so that
            // another frame or the close can follow.
            EGifPutCodeNext(file, nullptr);
            continue;
        }
        std::vector<uint32_t> order;
        // giflib only sets the interlace flag, so rows must be supplied in pass order: for height
        // 7 that is 0, 4, 2, 6, 1, 3, 5.
        if (f.interlaced) {
            const uint32_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; pass++)
                for (uint32_t y = start[pass]; y < f.height; y += step[pass])
                    order.push_back(y);
        } else {
            for (uint32_t y = 0; y < f.height; y++)
                order.push_back(y);
        }
        Bytes line(f.width);
        for (uint32_t y : order) {
            for (uint32_t x = 0; x < f.width; x++)
                line[x] = f.index(x, y);
            EGifPutLine(file, line.data(), int(f.width));
        }
    }
    EGifCloseFile(file, &error);
    GifFreeMapObject(map);
    return out;
}

// Blends each 8-bit channel, rounding to nearest: 255 at alpha 128 over 0 gives (32640 + 127) /
// 255 = 128. Alpha must not exceed 255; 0 returns the background and 255 the colour exactly.
uint32_t over(uint32_t rgb, unsigned alpha, uint32_t background)
{
    uint32_t out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        const unsigned c = rgb >> shift & 255, b = background >> shift & 255;
        out |= ((c * alpha + b * (255 - alpha) + 127) / 255) << shift;
    }
    return out;
}

TestGif twoFrameGif(bool interlaced)
{
    TestGif g;
    g.width = 10, g.height = 9;
    g.palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    TestGifFrame first;
    // The frame is smaller than the 10 by 9 screen and offset, covering columns 2 to 8 and rows 1
    // to 7.
    first.left = 2, first.top = 1, first.width = 7, first.height = 7;
    first.interlaced = interlaced;
    first.transparent = 1;
    // Diagonal pattern over all four indices, shifting by two each row. Index 1 is the transparent
    // one, so in row 0 the holes are at x = 1 and 5, and in row 1 at x = 3.
    first.index = [](uint32_t x, uint32_t y) { return uint8_t((x + 2 * y) % 4); };
    TestGifFrame second;
    second.index = [](uint32_t, uint32_t) { return uint8_t(2); };
    g.frames = {first, second};
    return g;
}
