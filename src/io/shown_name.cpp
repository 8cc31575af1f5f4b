// Writing out the control bytes of a name for a message.
#include "io/shown_name.h"

#include <cstdint>
#include <cstring>

// The length of the UTF-8 character that starts at text (2 to 4), or 0 when
// no well-formed one starts there.
static size_t utf8Length(const unsigned char *text)
{
    const unsigned lead = text[0];
    size_t length;
    uint32_t code;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    for (size_t i = 1; i < length; i++) {
        if ((text[i] & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (text[i] & 0x3Fu);
    }
    const uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// Whether the UTF-8 character of length bytes at text is a C1 control.
static bool isC1Character(const unsigned char *text, size_t length)
{
    return length == 2 && text[0] == 0xC2 && text[1] <= 0x9F;
}

const char *showName(const char *name, ShownName &shown)
{
    static const char kHex[] = "0123456789ABCDEF";
    const unsigned char *p = reinterpret_cast<const unsigned char *>(name);
    // Room for the longest piece (one character of 4 bytes written out) and
    // the mark with its zero byte.
    const size_t limit = sizeof shown.text - 16 - 4;
    size_t at = 0;
    while (*p != 0) {
        if (at > limit) {
            std::memcpy(shown.text + at, "...", 4);
            return shown.text;
        }
        const size_t length = utf8Length(p);
        const bool control = length != 0 ? isC1Character(p, length) : *p < 0x20 || *p == 0x7F || (*p >= 0x80 && *p <= 0x9F);
        const size_t count = length != 0 ? length : 1;
        for (size_t i = 0; i < count; i++, p++) {
            if (control) {
                shown.text[at++] = '\\';
                shown.text[at++] = 'x';
                shown.text[at++] = kHex[*p >> 4];
                shown.text[at++] = kHex[*p & 15];
            } else {
                shown.text[at++] = static_cast<char>(*p);
            }
        }
    }
    shown.text[at] = 0;
    return shown.text;
}
