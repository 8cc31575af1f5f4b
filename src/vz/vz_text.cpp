// The text screen's colours and the snapshot of a text screen.
#include "vz/vz_text.h"

const uint8_t VzTextBlack[3] = {0x1A, 0x1E, 0x10};

void writeVzTextFile(FILE *out, const char *nameSource, uint16_t loadAddress, bool withLoader,
                     const uint8_t cells[kTextBytes], bool waitForKey)
{
    // The loader of the graphics screen in text mode (OR 00h), copying the
    // 512 bytes (LD BC,0200h).
    writeVzBlock(out, nameSource, loadAddress, withLoader, kLatchTextMode, cells, static_cast<uint16_t>(kTextBytes),
                 waitForKey);
}
