#include "SafeXmlText.h"

#include <algorithm>
#include <cctype>

namespace
{
// Bytes in the UTF-8 sequence that a byte starts; 0 when it starts none.
size_t sequenceLength (unsigned char c)
{
    if (c < 0x80)                return 1;
    if (c >= 0xc2 && c <= 0xdf)  return 2;
    if (c >= 0xe0 && c <= 0xef)  return 3;
    if (c >= 0xf0 && c <= 0xf4)  return 4;
    return 0;
}

// JUCE's UTF-8 reader steps over as many bytes as a lead byte announces, so
// a broken sequence makes it read past the end of the text.
bool hasWholeUtf8Sequences (std::string_view text)
{
    for (size_t i = 0; i < text.size();)
    {
        const auto length = sequenceLength ((unsigned char) text[i]);

        if (length == 0 || length > text.size() - i)
            return false;

        for (size_t k = 1; k < length; ++k)
            if (((unsigned char) text[i + k] & 0xc0) != 0x80)
                return false;

        i += length;
    }

    return true;
}

// JUCE's parser steps over the character that ends a hexadecimal character
// reference, even when that is the end of the text.
bool endsInsideHexReference (std::string_view text)
{
    auto digitsStart = text.size();

    while (digitsStart > 0 && std::isxdigit ((unsigned char) text[digitsStart - 1]))
        --digitsStart;

    if (digitsStart < 3 || text.size() - digitsStart > 8)
        return false;

    const auto prefix = text.substr (digitsStart - 3, 3);
    return prefix == "&#x" || prefix == "&#X";
}

// Our XML has no more than a few dozen tags; each level of nesting is a
// recursion of the parser.
constexpr size_t maxTags = 1000;
} // namespace

bool isSafeXmlText (std::string_view text)
{
    return hasWholeUtf8Sequences (text)
        && text.find ("<!DOCTYPE") == std::string_view::npos
        && text.find ("<?", 1) == std::string_view::npos
        && text.find ("&<") == std::string_view::npos
        && ! endsInsideHexReference (text)
        && (size_t) std::count (text.begin(), text.end(), '<') <= maxTags;
}

