// PNG, JPEG and GIF input: the background under transparent pixels, and the
// rows of the readers collected into the whole-picture buffer that the
// reduction and the picture modes read.
#ifndef RASTIK_CLI_PICTURE_INPUT_H
#define RASTIK_CLI_PICTURE_INPUT_H

#include "cli/run_options.h"
#include "formats/byte_source.h"
#include "formats/picture_format.h"
#include "formats/picture_reader.h"
#include "image/picture.h"

// The colour transparent pixels are laid over: -k's, or the screen's
// background, colour 0 of the colours in use (the plain table's green in
// the default mode, the measured colour 0 of the -c set, set 0 when -p
// chooses it, in the picture modes).
ReaderSettings readerSettings(const RunOptions &options);

// Reads the picture of format (png, jpeg or gif) at the source's next byte
// into picture, allocated at the size the reader reports, under the limit
// the BMP decoder sets (3 bytes a pixel in at most 4 GiB); result as the
// reader leaves it. The caller frees picture.pixels.
void readPictureInto(PictureFormat format, ByteSource &source, const ReaderSettings &settings, Picture &picture,
                     ReadResult &result);

#endif
