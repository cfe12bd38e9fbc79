// The image handler's state: formats, volume information and closing.
#include <gtest/gtest.h>

#include "FakeImageLibrary.h"
#include "IsoTestSupport.h"
#include "iso/ISOHandler.h"

namespace {

// Shared base for the tests below that need the library bound. They read and set the handler's own
// members (`iso`, `iso_info`, the `has_` flags) directly, so they check the stored state as well
// as what the methods return.
class HandlerState : public ::testing::Test {
protected:
    // Runs once before the first test of this fixture, so binding is shared by all its tests
    // instead of repeated for each.
    static void SetUpTestSuite() { iso_test::bind_library(); }

    // A handler whose library object serves a fake image.
    static std::unique_ptr<ISOHandler> handler_with_fake(isolib::Tree tree, FakeImageLibrary** fake)
    {
        auto handler = std::make_unique<ISOHandler>();
        auto library = std::make_unique<FakeImageLibrary>(tree);
        *fake = library.get();
        // The handler takes ownership here, which leaves `library` null, so the raw pointer has to
        // be taken first. `*fake` stays valid only while the handler keeps this library object.
        handler->iso = std::move(library);
        return handler;
    }
};

TEST_F(HandlerState, NewHandlerDefaults)
{
    ISOHandler handler;
    EXPECT_FALSE(handler.is_opened());
    EXPECT_EQ(handler.iso_formats, QList<ISOType>{ISOType::ISO9660});
    EXPECT_TRUE(handler.has_iso9660);
    EXPECT_FALSE(handler.has_joliet || handler.has_rr || handler.has_udf);
    EXPECT_EQ(handler.iso_level, 4);

    // Compared as a list, so the order of the keys counts too. The key for Rock Ridge is
    // `has_rock_ridge`, while the handler's own flag is `has_rr`.
    const QStringList keys = {"volume_identifier",     "publisher_identifier", "has_iso9660",
                              "has_joliet",            "has_udf",              "has_rock_ridge",
                              "system_identifier",     "volume_set_identifier", "preparer_identifier",
                              "application_identifier", "space_size",          "logical_block_size"};
    EXPECT_EQ(IsoInfoRecord::keys(), keys);
    const QVariantMap info = handler.get_iso_info().to_map();
    // The size check backs up the empty, false and zero values below: a missing key would read the
    // same way through `value()`.
    EXPECT_EQ(info.size(), 12);
    EXPECT_EQ(info.value("volume_identifier").toString(), QString());
    EXPECT_TRUE(info.value("has_iso9660").toBool());
    EXPECT_FALSE(info.value("has_rock_ridge").toBool());
    EXPECT_EQ(info.value("space_size").toLongLong(), 0);
    EXPECT_EQ(info.value("logical_block_size").toLongLong(), 2048);

    // Each handler has its own record.
    ISOHandler other;
    handler.get_iso_info().volume_identifier = "CHANGED";
    EXPECT_EQ(other.get_iso_info().volume_identifier, QString());
}

TEST_F(HandlerState, FormatsSetFlagsAndRebuildInFixedOrder)
{
    ISOHandler handler;
    // ISO9660 stands first here but last in the rebuilt list, so the comparison after
    // `update_iso_formats()` tells a rebuilt list from one left as it was set.
    const QList<ISOType> all = {ISOType::ISO9660, ISOType::JOLIET, ISOType::UDF, ISOType::ROCK_RIDGE};
    handler.set_iso_formats(all);
    EXPECT_TRUE(handler.has_joliet && handler.has_udf && handler.has_rr);
    // Setting formats goes from the list to two sets of flags, the handler's and the record's;
    // both must agree afterwards.
    EXPECT_TRUE(handler.iso_info.has_joliet && handler.iso_info.has_udf && handler.iso_info.has_rock_ridge);
    EXPECT_EQ(handler.iso_formats, all);
    handler.update_iso_formats();
    EXPECT_EQ(handler.iso_formats,
              (QList<ISOType>{ISOType::JOLIET, ISOType::UDF, ISOType::ROCK_RIDGE, ISOType::ISO9660}));

    // An empty list is stored as given and clears the three optional flags, but ISO 9660 stays on.
    // The list and the flags therefore disagree until the rebuild, which derives the list from the
    // flags and brings ISO9660 back.
    handler.set_iso_formats({});
    EXPECT_FALSE(handler.has_joliet || handler.has_udf || handler.has_rr);
    EXPECT_TRUE(handler.iso_formats.isEmpty());
    EXPECT_TRUE(handler.has_iso9660 && handler.iso_info.has_iso9660);
    handler.update_iso_formats();
    EXPECT_EQ(handler.iso_formats, QList<ISOType>{ISOType::ISO9660});
}

TEST_F(HandlerState, SetIsoInfoMergesWithoutTouchingFlags)
{
    ISOHandler handler;
    handler.set_iso_info(QVariantMap{{"volume_identifier", "VOL"}});
    EXPECT_EQ(handler.iso_info.volume_identifier, "VOL");
    EXPECT_EQ(handler.iso_info.publisher_identifier, QString());

    // One key of each sort: a flag, a text field and a key the record does not know. The flag
    // changes only the record, not the handler's `has_joliet`; the unknown key is kept and comes
    // back from `to_map()`; the volume identifier, absent from this map, keeps its earlier value.
    handler.set_iso_info(QVariantMap{{"has_joliet", true}, {"publisher_identifier", "PUB"}, {"custom", 7}});
    EXPECT_TRUE(handler.iso_info.has_joliet);
    EXPECT_FALSE(handler.has_joliet);
    EXPECT_EQ(handler.iso_info.volume_identifier, "VOL");
    EXPECT_EQ(handler.iso_info.to_map().value("custom").toInt(), 7);
}

TEST_F(HandlerState, VolumeInformationIsDecodedFromTheDescriptor)
{
    FakeImageLibrary* fake = nullptr;
    auto handler = handler_with_fake(isolib::Tree::joliet, &fake);
    // Space padded to the 32 bytes of the field: 9 characters and 23 spaces. The padding must be
    // gone after decoding, and a field of spaces alone decodes to empty text.
    fake->pvd_.volume_identifier = "MY_VOLUME" + std::string(23, ' ');
    fake->pvd_.system_identifier = std::string(32, ' ');
    // The byte 0xff never occurs in UTF-8. The whole identifier then becomes empty; the readable
    // part is not kept.
    fake->pvd_.volume_set_identifier = "bad \xff utf-8";
    // Trimming covers more than spaces: the separator control 0x1c and the no-break space (0xc2
    // 0xa0 in UTF-8) go as well.
    fake->pvd_.publisher_identifier.text = "  Publisher\x1c\xc2\xa0";
    // The explicit length keeps the two NUL bytes in the string. Unlike white space they survive
    // decoding, so the expected text is 6 characters long.
    fake->pvd_.preparer_identifier.text = std::string("PREP\0\0", 6);
    fake->pvd_.application_identifier.text = "\xe5\x86\x99\xe7\x9c\x9f";
    fake->pvd_.space_size = 1234;
    // The fields are filled in before this call because opening is what reads the descriptor into
    // the record.
    handler->open_iso("fake.iso");

    const IsoInfoRecord& info = handler->get_iso_info();
    EXPECT_EQ(info.volume_identifier, "MY_VOLUME");
    EXPECT_EQ(info.system_identifier, QString());
    EXPECT_EQ(info.volume_set_identifier, QString());
    EXPECT_EQ(info.publisher_identifier, "Publisher");
    EXPECT_EQ(info.preparer_identifier, QString::fromUtf8("PREP\0\0", 6));
    EXPECT_EQ(info.application_identifier, QString::fromUtf8("写真"));
    EXPECT_EQ(info.space_size, 1234);
    EXPECT_EQ(info.logical_block_size, 2048);
    EXPECT_TRUE(info.has_joliet);
    EXPECT_FALSE(info.has_rock_ridge);
}

TEST_F(HandlerState, FailedVolumeInformation)
{
    FakeImageLibrary* fake = nullptr;
    auto handler = handler_with_fake(isolib::Tree::iso, &fake);
    fake->pvd_.volume_identifier = "FIRST";
    fake->pvd_.publisher_identifier.text = "FIRST PUBLISHER";
    handler->open_iso("first.iso");
    ASSERT_EQ(handler->iso_info.volume_identifier, "FIRST");

    // Reading it later fails: logged, an empty answer, the record unchanged.
    fake->pvd_fails = true;
    std::optional<QVariantMap> answer;
    // A failed read answers with an empty map, not with `nullopt`, which is the answer after
    // `close()`.
    const QString log = iso_test::capture_log([&] { answer = handler->load_iso_info(); });
    EXPECT_TRUE(log.contains("Failed to load ISO info: Broken volume descriptor")) << log.toStdString();
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->isEmpty());
    EXPECT_EQ(handler->iso_info.volume_identifier, "FIRST");

    // Opening another image whose descriptor cannot be read: nothing of the
    // first image's identifiers stays.
    iso_test::capture_log([&] { handler->open_iso("second.iso"); });
    EXPECT_EQ(handler->iso_info.volume_identifier, QString());
    EXPECT_EQ(handler->iso_info.publisher_identifier, QString());
    // An unreadable descriptor does not make the open fail; it only leaves the identifiers empty.
    EXPECT_TRUE(handler->is_opened());
}

TEST_F(HandlerState, CloseDropsTheLibraryForGood)
{
    ISOHandler handler;
    // Closing is allowed on a handler that never opened an image, and again after that.
    handler.close();
    handler.close();
    EXPECT_FALSE(handler.is_opened());
    EXPECT_FALSE(handler.load_iso_info().has_value());
    try {
        handler.open_iso("/nonexistent.iso");
        FAIL() << "open after close must fail";
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        // Only the fixed start and end of the message are checked; the cause between them may
        // vary.
        EXPECT_TRUE(text.startsWith("Failed to open ISO file:\n\n"));
        EXPECT_TRUE(text.endsWith("\n\nPlease verify:\n- The file is a valid ISO image\n- You have read "
                                  "permissions\n- The file is not corrupted"));
    }
}

TEST_F(HandlerState, PadIdentifier)
{
    struct Case {
        QString text;
        int length;
        std::string expected;
    };
    // Takes 33 bytes in UTF-8. Ten characters fill 30 of the 32 bytes and the eleventh would end
    // at byte 33, so it is dropped whole and two spaces fill the rest. The length thus counts
    // bytes, and a character is never split.
    const QString ten_wide = QString::fromUtf8("写").repeated(11);  // eleven 3-byte characters
    const std::vector<Case> cases = {
        {"MY ISO FILE", 32, "MY ISO FILE" + std::string(21, ' ')},
        {QString(32, 'X'), 32, std::string(32, 'X')},
        {QString(33, 'X'), 32, std::string(32, 'X')},
        {ten_wide, 32, QString::fromUtf8("写").repeated(10).toUtf8().toStdString() + "  "},
        {"PUBLI", 128, "PUBLI" + std::string(123, ' ')},
        {"", 4, "    "},
    };
    for (const Case& c : cases) EXPECT_EQ(ISOHandler::_pad_identifier(c.text, c.length), c.expected) << c.text.toStdString();
}

TEST_F(HandlerState, CountItems)
{
    ListingRecord empty_folder{"E", true, "/D/E", {}};
    ListingRecord folder{"D", true, "/D", {{"a", false, "/D/a", {}}, {"b", false, "/D/b", {}}, empty_folder}};
    // Files: three here and two in `D` make 5. Folders: `D` and the empty `E` inside it make 2;
    // the root itself is not counted.
    const QList<ListingRecord> root = {{"1", false, "/1", {}}, {"2", false, "/2", {}}, {"3", false, "/3", {}}, folder};
    EXPECT_EQ(ISOHandler::_count_items(root), (ItemCounts{5, 2}));
    EXPECT_EQ(ISOHandler::_count_items({}), (ItemCounts{0, 0}));
}

TEST(ISOTypeTest, Descriptions)
{
    EXPECT_EQ(ISOType::get_description(ISOType::UDF), "Universal Disk Format");
    EXPECT_EQ(ISOType::get_description(ISOType::HYBRID), "Hybrid Format (Multiple Formats Support)");
    EXPECT_EQ(ISOType::get_description(ISOType::ISO9660), "Basic ISO9660 Format");
    EXPECT_EQ(ISOType::get_description(std::nullopt), "Unknown Format");
    // A value outside the enumeration gets the same fallback text as no value at all.
    EXPECT_EQ(ISOType::get_description(ISOType(static_cast<ISOType::Value>(42))), "Unknown Format");
    EXPECT_EQ(ISOType(ISOType::ROCK_RIDGE).value(), "rock_ridge");
}

}  // namespace
