// The in-place reduction: the picture's rows through a row stream, the
// result written back over its top-left corner.
#include "image/resample.h"

#include <cstring>

void resampleTo128x64(Picture &p, RowStream &rows)
{
    if (!needsResampling(p.width, p.height))
        return;
    rows.wantScreen = true;
    rows.wantView = false;
    rows.keepPixels = nullptr;
    startRowStream(rows, p.width, p.height);
    addPicture(rows, p);
    const Picture reduced = reducedScreen(rows);
    for (uint32_t y = 0; y < reduced.height; y++)
        std::memcpy(p.pixels + size_t{y} * p.stride, reduced.pixels + size_t{y} * reduced.stride, 3 * reduced.width);
}
