#pragma once

#include <cctype>
#include <string>

// Parametrized cases are named after their labels, so that ctest's list and a
// failure say which case it was. A gtest name holds letters, digits and
// underscores only: everything else becomes an underscore.
inline std::string caseName (std::string label)
{
    for (auto& c : label)
        if (! std::isalnum ((unsigned char) c))
            c = '_';

    return label;
}

// The name generator for INSTANTIATE_TEST_SUITE_P. It calls label (param),
// which each case type defines beside its PrintTo.
struct NamedByLabel
{
    template <typename Info>
    std::string operator() (const Info& info) const
    {
        return caseName (label (info.param));
    }
};
