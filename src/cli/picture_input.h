// The run's picture input: the readers' settings from the options, and
// their pixels handed to the run's row stream as they come.
#ifndef RASTIK_CLI_PICTURE_INPUT_H
#define RASTIK_CLI_PICTURE_INPUT_H

#include "cli/run_options.h"
#include "formats/byte_source.h"
#include "formats/picture_format.h"
#include "formats/picture_reader.h"
#include "image/row_stream.h"

// The readers' rows into the row stream: begin starts it (a side of 0 is
// refused), each add goes to the stream's add of the same kind.
PictureRows rowsInto(RowStream &rows);

// The colour transparent pixels are laid over: -k's, or the screen's
// background: colour 0 of the colours in use (the plain table's green in
// the default mode, the measured colour 0 of the -c set, of set 0 when -p
// chooses the set), or black with -t, the dark of the text screen's blocks.
// A BMP's alpha is laid over it only when -k gives it.
ReaderSettings readerSettings(const RunOptions &options);

// Reads the picture of format at the source's next byte into rows: the
// stream is started, with the wishes the caller set, at the size the
// reader reports, and each pixel goes into it as the reader decodes it; no
// picture buffer. result as the reader leaves it, but for a reader that
// ends with pixels missing from the stream: endedEarly then, so that with
// the outcome done every pixel is in the stream.
void readPictureRows(PictureFormat format, ByteSource &source, const ReaderSettings &settings, RowStream &rows,
                     ReadResult &result);

#endif
