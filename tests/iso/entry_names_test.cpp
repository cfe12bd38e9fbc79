// Names that should be UTF-8 but may not be: the readable form keeps every
// valid sequence and reads each stray byte as Latin-1.
#include <gtest/gtest.h>

#include <QSet>

#include <iterator>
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

// A local name as text gives its bytes back, whatever they are, and is
// shown by the readable rule.
TEST(EntryNames, LocalNamesGiveTheirBytesBack)
{
    const Case cases[] = {
        {"plain.txt", u"plain.txt"},
        {"caf\xe9.txt", u"caf\u00e9.txt"},
        {"\xf0\x9f\x98\x80\xff", u"\U0001F600\u00ff"},
        {"ab\xe2\x82", u"ab\u00e2\u0082"},
        {"\xed\xb2\x80", u"\u00ed\u00b2\u0080"},  // the UTF-8 form of U+DC80 is no character either
    };
    for (const Case& c : cases) {
        const QString text = entry_names::decode_local_name(c.bytes);
        EXPECT_EQ(entry_names::encode_local_name(text), c.bytes) << c.bytes;
        EXPECT_EQ(entry_names::decode_utf8_readable(entry_names::encode_local_name(text)),
                  QString::fromStdU16String(c.readable))
            << c.bytes;
        EXPECT_EQ(entry_names::is_valid_utf8(c.bytes), text == QString::fromUtf8(c.bytes.data(), qsizetype(c.bytes.size())));
    }
    std::string every_byte;
    for (int b = 1; b < 256; ++b) every_byte += char(b);
    EXPECT_EQ(entry_names::encode_local_name(entry_names::decode_local_name(every_byte)), every_byte);
}

// A name as a message shows it: control characters and the backslash
// escaped, so that no two names are shown alike and a name never breaks a
// line.
TEST(EntryNames, ShownNamesNeverLookAlike)
{
    struct Shown {
        std::u16string name;
        std::u16string shown;
    };
    const Shown cases[] = {
        {u"plain.txt", u"plain.txt"},
        {u"a\nb", u"a\\nb"},                     // a line feed
        {u"a\\nb", u"a\\\\nb"},                  // a backslash and an n
        {u"back\\slash", u"back\\\\slash"},
        {u"\x1b[31mred", u"\\x1b[31mred"},       // the escape character
        {u"\\x1b[31mred", u"\\\\x1b[31mred"},    // its escaped form, as a name
        {u"tab\tcr\r", u"tab\\tcr\\r"},
        {u"sep\u2028", u"sep\\u2028"},
        {u"\\u2028", u"\\\\u2028"},
        {u"\u00e9t\u00e9 \u540d\u524d", u"\u00e9t\u00e9 \u540d\u524d"},
    };
    QSet<QString> shown_forms;
    for (const Shown& c : cases) {
        const QString shown = entry_names::printable(QString::fromStdU16String(c.name));
        EXPECT_EQ(shown, QString::fromStdU16String(c.shown)) << QString::fromStdU16String(c.name).toStdString();
        shown_forms.insert(shown);
    }
    EXPECT_EQ(shown_forms.size(), qsizetype(std::size(cases)));
}

TEST(EntryNames, StrictDecoderStillRefusesWhatIsNotUtf8)
{
    EXPECT_THROW(entry_names::decode_utf8("caf\xe9"), std::runtime_error);
    EXPECT_EQ(entry_names::decode_utf8("\xc3\xa9"), QString::fromStdU16String(u"\u00e9"));
}

}  // namespace
