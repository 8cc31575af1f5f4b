// The feed loop: the bytes of a read block, handed to the stage stored in
// the record, which takes what it can of them; the stage it leaves stored
// gets the rest.
#include "formats/bmp/stages.h"

void feedBytes(DecoderState &state, const uint8_t *bytes, size_t count)
{
    while (count != 0) {
        const size_t used = state.stage(state, bytes, count);
        bytes += used;
        count -= used;
    }
}
