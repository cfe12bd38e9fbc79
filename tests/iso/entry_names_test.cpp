// Names that should be UTF-8 but may not be: the readable form keeps every
// valid sequence and reads each stray byte as Latin-1.
#include <gtest/gtest.h>

#include <string>

#include "iso/EntryNames.h"

namespace {

struct Case {
    std::string bytes;
    std::u16string readable;
};

TEST(EntryNames, ReadableFormKeepsUtf8AndReadsStrayBytesAsLatin1)
{
    const Case cases[] = {
        {"plain.txt", u"plain.txt"},
        {"\xc3\xa9t\xc3\xa9", u"\u00e9t\u00e9"},               // valid UTF-8 stays
        {"caf\xe9.txt", u"caf\u00e9.txt"},                      // a Latin-1 name
        {"ab\xe2\x82", u"ab\u00e2\u0082"},                      // cut in the middle of a character
        {"\xc0\xaf", u"\u00c0\u00af"},                          // overlong "/" is not a separator
        {"\xed\xa0\x80", u"\u00ed\u00a0\u0080"},                // an encoded surrogate
        {"\xf0\x9f\x98\x80!", u"\U0001F600!"},                  // outside the basic plane
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(entry_names::decode_utf8_readable(c.bytes), QString::fromStdU16String(c.readable)) << c.bytes;
}

TEST(EntryNames, StrictDecoderStillRefusesWhatIsNotUtf8)
{
    EXPECT_THROW(entry_names::decode_utf8("caf\xe9"), std::runtime_error);
    EXPECT_EQ(entry_names::decode_utf8("\xc3\xa9"), QString::fromStdU16String(u"\u00e9"));
}

}  // namespace
