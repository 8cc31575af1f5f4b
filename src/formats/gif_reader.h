// GIF through giflib: the first frame on the logical screen, its
// transparent index laid over the background, interlaced or not.
#ifndef RASTIK_FORMATS_GIF_READER_H
#define RASTIK_FORMATS_GIF_READER_H

#include "formats/byte_source.h"
#include "formats/picture_reader.h"

// Frames are counted for the report up to this many; reading stops there.
constexpr unsigned kMaxCountedFrames = 10000;

// Reads the GIF at the source's next byte and gives the rows of its logical
// screen: the first frame's pixels where it lies, the background around it.
// When the frame reaches beyond the screen, or covers less than a quarter of
// it, the frame alone is the picture: then the work stays in proportion to
// the data that code the frame, whatever size the screen claims. The frames
// after the first are only counted. A file that breaks off after the first
// frame's last pixel (or has no trailer) is read, result.note saying so; one
// cut inside the first frame ends early. The bytes read are bounded by the
// pixels they give (kGifFreeBytes in gif_reader.cpp), so that endless input
// is refused.
void readGif(ByteSource &source, const ReaderSettings &settings, const PictureRows &rows, ReadResult &result);

#endif
