// The text screen's colours and the snapshot of a text screen.
#include "vz/vz_text.h"

const uint8_t VzTextBlack[3] = {0x1A, 0x1E, 0x10};

void writeVzTextFile(FILE *out, const char *nameSource, uint16_t loadAddress, bool withLoader,
                     const uint8_t cells[kTextBytes])
{
    writeVzHeader(out, nameSource, loadAddress);
    if (withLoader) {
        // The loader of the graphics screen in text mode (OR 00h), copying
        // the 512 bytes (LD BC,0200h).
        uint8_t loader[kLoaderSize];
        makeLoader(loader, loadAddress, kLatchTextMode, static_cast<uint16_t>(kTextBytes));
        for (uint8_t b : loader)
            std::fputc(b, out);
    }
    for (uint32_t i = 0; i < kTextBytes; i++)
        std::fputc(cells[i], out);
}
