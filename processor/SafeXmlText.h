#pragma once

#include <string_view>

// Whether JUCE's XML parser reads this text safely. It trusts its input: a
// broken UTF-8 sequence or a text that ends inside a hexadecimal character
// reference makes it read past the end; an entity that names itself recurses
// without end, and so does a deep enough nesting of elements; a processing
// instruction followed by text inside an element makes it loop for ever; an
// unknown entity that begins with "<" is parsed again on its own. XML that
// JUCE writes for us has no document type, no processing instruction but its
// header, every "&" escaped and few tags, so refusing these loses none of it.
bool isSafeXmlText (std::string_view text);
