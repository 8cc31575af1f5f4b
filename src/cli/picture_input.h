// PNG, JPEG and GIF input: the background under transparent pixels, and the
// readers' rows handed to the run's row stream as they come.
#ifndef RASTIK_CLI_PICTURE_INPUT_H
#define RASTIK_CLI_PICTURE_INPUT_H

#include "cli/run_options.h"
#include "formats/byte_source.h"
#include "formats/picture_format.h"
#include "formats/picture_reader.h"
#include "image/row_stream.h"

// The colour transparent pixels are laid over: -k's, or the screen's
// background: colour 0 of the colours in use (the plain table's green in
// the default mode, the measured colour 0 of the -c set, of set 0 when -p
// chooses the set), or black with -t, the dark of the text screen's blocks.
ReaderSettings readerSettings(const RunOptions &options);

// Reads the picture of format (png, jpeg or gif) at the source's next byte
// into rows: the stream is started, with the wishes the caller set, at the
// size the reader reports, and each row goes into it as the reader finishes
// it; no picture buffer. result as the reader leaves it, but for a reader
// that ends with pixels missing from the stream: endedEarly then, so that
// with the outcome done every pixel is in the stream.
void readPictureRows(PictureFormat format, ByteSource &source, const ReaderSettings &settings, RowStream &rows,
                     ReadResult &result);

#endif
