// ISO 9660 and Joliet names of new entries: the naming rules as a table of
// request sequences on one naming handler each.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <functional>
#include <vector>

#include "iso/SavedNames.h"
#include "iso/Utils.h"

// Readable failure messages.
void PrintTo(const RenamedEntry& entry, std::ostream* out)
{
    *out << entry.path.toStdString() << " -> " << entry.written_name.toStdString() << " (tree "
         << int(entry.tree) << ")";
}

namespace {

// Selects which of the handler's three path functions a step calls. The dispatch below tests Iso
// and Joliet by name and sends whatever is left to UDF, so a fourth value added here would
// silently be asked as UDF.
enum class Ask { Iso, Joliet, Udf };

// One request and the whole path it must give. The expected name holds only at the step's place in
// its sequence, because earlier steps on the same handler have already used up names and numbers.
struct Step {
    Ask ask;
    QString path;
    bool is_dir;
    QString expected;
};

// A sequence run on one handler of the given ISO level. Adding, removing or reordering steps can
// change the numbers expected of the later ones; the title is what identifies the case when a step
// fails.
struct NamingCase {
    const char* title;
    int level;
    std::vector<Step> steps;
};

// Decodes as UTF-8, so that literals with Cyrillic or accented letters can be joined with +. It
// reads up to the first NUL, which means a name containing one cannot be built this way.
QString u(const char* text) { return QString::fromUtf8(text); }

// Six characters over Joliet's 64, so this name has to be shortened. What remains of it is k60
// plus a number: 60 + 2 characters for "_1".
const QString k70 = QString(70, QLatin1Char('a'));
const QString k60 = QString(60, QLatin1Char('a'));
// Longer than the 254 Latin-1 characters UDF can record, even before an extension is added.
const QString k260 = QString(260, QLatin1Char('b'));
// One character, but a surrogate pair in the QString: size() gives 2. This is what separates
// limits counted in characters from limits counted in UTF-16 units.
const QString smiley = QString::fromUcs4(U"\U0001F600");

// Clash numbers have two digits at levels 2 to 4 (REPORT_01) and start with one digit at level 1
// (README_1), where the part before the dot has only 8 characters. A file path asked for twice
// counts as two entries and gets a new number, while a folder asked for again keeps its name.
std::vector<NamingCase> naming_cases()
{
    // Some rows traced: at level 4 the long file name keeps 26 characters, 30 with ".TXT". At
    // level 1 "Documents2" is cut to DOCUMENT, which the folder "documents" already holds, so it
    // becomes DOCUME_1, again 8 characters. Generated names count on across folders: FILE000 and
    // FILE001 are used in one folder, so the next folder begins at FILE002. In UDF, 248 characters
    // plus "_1.txt" fill the 254 exactly.
    return {
        {"clashes number from the base, folders keep their first name", 4,
         {{Ask::Iso, "/Docs/report.txt", false, "/DOCS/REPORT.TXT"},
          {Ask::Iso, "/Docs/Report.TXT", false, "/DOCS/REPORT_01.TXT"},
          {Ask::Iso, "/Docs/report.txt", false, "/DOCS/REPORT_02.TXT"},
          {Ask::Iso, "/Docs", true, "/DOCS"},
          {Ask::Iso, "/docs", true, "/DOCS_01"}}},
        {"separators, empty elements and the root", 4,
         {{Ask::Iso, "Docs\\report.txt", false, "/DOCS/REPORT.TXT"},
          {Ask::Iso, "/Docs//sub/x.txt", false, "/DOCS/SUB/X.TXT"},
          {Ask::Iso, "", false, "/"},
          {Ask::Iso, "/", true, "/"},
          {Ask::Iso, "/Docs/sub/", false, "/DOCS/SUB"}}},
        {"non-ASCII names are generated, numbers run per handler", 4,
         {{Ask::Iso, "/Фото/снимок.jpg", false, "/DIR000/FILE000.JPG"},
          {Ask::Iso, "/Фото/файл.док", false, "/DIR000/FILE001.ДОК"},
          {Ask::Iso, "/Docs/café.txt", false, "/DOCS/FILE002.TXT"},
          {Ask::Iso, "/Docs/файл.", false, "/DOCS/FILE003."}}},
        {"generated names carry no version separator or control character", 4,
         {{Ask::Iso, "/файл.т;1", false, "/FILE000.Т_1"},
          {Ask::Iso, "/файл.a\tb", false, "/FILE001.A_B"},
          {Ask::Iso, "/файл.x\x7f", false, "/FILE002.X_"}}},
        {"lengths at level 4", 4,
         {{Ask::Iso, "/a_very_long_file_name_for_testing_limits.txt", false, "/A_VERY_LONG_FILE_NAME_FOR_.TXT"},
          {Ask::Iso, "/My Documents (backup copy of old files)", true, "/MY_DOCUMENTS__BACKUP_COPY_OF_OL"},
          {Ask::Iso, "/My Documents (backup copy of old stuff)", true, "/MY_DOCUMENTS__BACKUP_COPY_OF__01"}}},
        {"dots and other characters at level 4", 4,
         {{Ask::Iso, "/archive.tar.gz", false, "/ARCHIVE_TAR.GZ"},
          {Ask::Iso, "/.profile", false, "/_PROFILE"},
          {Ask::Iso, "/notes.", false, "/NOTES"},
          {Ask::Iso, "/REPORT.TXT;1", false, "/REPORT.TXT_1"},
          {Ask::Iso, "/my.folder", true, "/MY.FOLDER"}}},
        {"digits are d-characters, 0 among them", 4,
         {{Ask::Iso, "/FILE0.TXT", false, "/FILE0.TXT"},
          {Ask::Iso, "/disc09/track10.a00", false, "/DISC09/TRACK10.A00"}}},
        {"level 1", 1,
         {{Ask::Iso, "/documents/readme.markdown", false, "/DOCUMENT/README.MAR"},
          {Ask::Iso, "/documents/readme.markdown", false, "/DOCUMENT/README_1.MAR"},
          {Ask::Iso, "/Documents2", true, "/DOCUME_1"},
          {Ask::Iso, "/my.folder", true, "/MY"},
          {Ask::Iso, "/archive.tar.gz", false, "/ARCHIVE_.GZ"},
          {Ask::Iso, "/file0.tx0", false, "/FILE0.TX0"}}},
        {"Joliet keeps names of 64 characters and their case", 4,
         {{Ask::Joliet, "/exactly_sixty_four_characters_long_name_is_kept_whole_abcdefghij", false,
           "/exactly_sixty_four_characters_long_name_is_kept_whole_abcdefghij"},
          {Ask::Joliet, "/Exactly_sixty_four_characters_long_folder_name_kept_whole_abcdef", true,
           "/Exactly_sixty_four_characters_long_folder_name_kept_whole_abcdef"}}},
        {"levels 2 and 3 number clashes as level 4 does", 2,
         {{Ask::Iso, "/docs/Report.txt", false, "/DOCS/REPORT.TXT"},
          {Ask::Iso, "/Docs/report.txt", false, "/DOCS_01/REPORT.TXT"},
          {Ask::Iso, "/x.y.z", false, "/X_Y.Z"},
          {Ask::Iso, "/X.Y.Z", false, "/X_Y_01.Z"}}},
        {"level 3", 3, {{Ask::Iso, "/x.y.z", false, "/X_Y.Z"}, {Ask::Iso, "/x.y.z", false, "/X_Y_01.Z"}}},
        {"names of dots at level 1", 1,
         {{Ask::Iso, "/a.b.c", false, "/A_B.C"},
          {Ask::Iso, "/A.B.C", false, "/A_B_1.C"},
          {Ask::Iso, "/...", false, "/___"},
          {Ask::Iso, "/..x", false, "/__X"},
          {Ask::Iso, "\\d\\e\\", false, "/D/E"}}},
        {"generated names keep an extension beyond the basic plane; a lone surrogate is replaced", 4,
         {{Ask::Iso, u("/файл.") + smiley, false, u("/FILE000.") + smiley},
          {Ask::Iso, u("/ф.a") + QChar(char16_t(0xD800)), false, u("/FILE001.A\uFFFD")},
          {Ask::Iso, u("/ф") + smiley + u(".txt"), false, "/FILE002.TXT"}}},
        {"Joliet separators, empty elements and trailing separators", 4,
         {{Ask::Joliet, u("Docs\\") + k70, false, u("/Docs/") + k60 + u("_1")},
          {Ask::Joliet, u("/Docs//") + k70 + u("/"), false, u("/Docs/") + k60 + u("_2")},
          {Ask::Joliet, u("\\Docs\\") + k70 + u("\\x"), false, u("/Docs/") + k60 + u("_3/x")},
          {Ask::Joliet, u("//Docs/") + k70, false, u("/Docs/") + k60 + u("_4")},
          {Ask::Joliet, "", false, "/"},
          {Ask::Joliet, "/", true, "/"}}},
        {"UDF separators, empty elements and names of several dots", 4,
         {{Ask::Udf, u("Docs\\") + k260 + u(".txt"), false, u("/Docs/") + QString(248, 'b') + u("_1.txt")},
          {Ask::Udf, u("/Docs//") + k260 + u(".txt/"), false, u("/Docs/") + QString(248, 'b') + u("_2.txt")},
          {Ask::Udf, u("\\Docs\\") + k260 + u(".txt\\x"), false, u("/Docs/") + QString(252, 'b') + u("_1/x")},
          {Ask::Udf, u("a.b.c/") + QString(256, 'c') + u(".d.e"), false, u("/a.b.c/") + QString(250, 'c') + u("_1.e")},
          {Ask::Udf, "/", false, "/"}}},
    };
}

// Runs the table above. A failed step does not stop its sequence, so when several steps of one
// case fail, the first is the one to look at: the others may only follow from it.
TEST(NamingHandler, RequestSequences)
{
    for (const NamingCase& c : naming_cases()) {
        // Made once per case, outside the step loop: clashes can only be numbered if the handler
        // remembers the earlier steps, and no numbers may leak into the next case.
        NamingHandler naming(c.level);
        for (const Step& step : c.steps) {
            const QString got = step.ask == Ask::Iso      ? naming.get_iso_path(step.path, step.is_dir)
                                : step.ask == Ask::Joliet ? naming.get_joliet_path(step.path, step.is_dir)
                                                          : naming.get_udf_path(step.path, step.is_dir);
            EXPECT_EQ(got, step.expected) << c.title << ": " << step.path.toStdString() << " gave " << got.toStdString();
        }
    }
}

// Checks the handler's own tables as well as its results. Both are looked up by the folder's path
// as the document spells it, without a leading slash, while the names stored in them are the
// written ones.
TEST(NamingHandler, RecordsFoldersAndNamesPerFolder)
{
    NamingHandler naming(4);
    naming.get_iso_path(u("/Docs/report.txt"), false);
    EXPECT_EQ(naming.created_directories.value(u("Docs")), u("DOCS"));
    EXPECT_TRUE(naming.used_names.value(u("")).contains(u("DOCS")));
    EXPECT_TRUE(naming.used_names.value(u("Docs")).contains(u("REPORT.TXT")));
    // The doubled slash must not reach the key: the folder is found under "Docs/sub", and its
    // value is its own name alone, not the path /DOCS/SUB.
    naming.get_iso_path(u("/Docs//sub/x.txt"), false);
    EXPECT_EQ(naming.created_directories.value(u("Docs/sub")), u("SUB"));

    // Only the last element of the written path is taken over. The parent of "Other" is the root,
    // so its file lands in /MYDOCS and not in /X/MYDOCS.
    naming.record_created_directory(u("Other"), u("/X/MYDOCS"));
    EXPECT_EQ(naming.get_iso_path(u("/Other/a.txt"), false), u("/MYDOCS/A.TXT"));
}

// Guards against one folder being split in two: if the spelling of a path were part of the
// folder's identity, the backslash form would be taken for a second folder and numbered OTHER_01.
TEST(NamingHandler, EntriesOfAFolderFollowItsNameHoweverThePathIsSpelled)
{
    NamingHandler naming(4);
    EXPECT_EQ(naming.get_iso_path(u("/Other/a.txt"), false), u("/OTHER/A.TXT"));
    EXPECT_EQ(naming.get_iso_path(u("\\Other\\b.txt"), false), u("/OTHER/B.TXT"));
    EXPECT_EQ(naming.get_joliet_path(u("/Other//c.txt"), false), u("/Other/c.txt"));
    // A folder given its name afterwards names the entries that come later.
    naming.record_created_directory(u("Other"), u("/X/MYDOCS"));
    EXPECT_EQ(naming.get_iso_path(u("/Other/d.txt"), false), u("/MYDOCS/D.TXT"));
    // Forgets the recorded name too, so the folder is named afresh from its own text, as in the
    // first request.
    naming.reset();
    EXPECT_EQ(naming.get_iso_path(u("/Other/e.txt"), false), u("/OTHER/E.TXT"));
}

TEST(NamingHandler, GeneratedNumbersAndLevelOneBeyondNineClashes)
{
    NamingHandler naming(4);
    // The counter holds the next number to hand out, stored under the prefix. Starting at 999
    // shows that three digits are a minimum width and not a limit: the name after DIR999 is
    // DIR1000.
    naming.non_ascii_counter.insert(u("DIR"), 999);
    EXPECT_EQ(naming.generate_non_ascii_name(true), u("DIR999"));
    EXPECT_EQ(naming.generate_non_ascii_name(true), u("DIR1000"));
    // Files count under their own prefix, so the folder numbers used above leave this one at 000.
    // The extension is appended as given.
    EXPECT_EQ(naming.generate_non_ascii_name(false, u(".TXT")), u("FILE000.TXT"));

    NamingHandler level1(1);
    QString last;
    // The first request gives README.MAR and the next nine give README_1 to README_9. The eleventh
    // needs a suffix of three characters, so the base gives up one more letter to stay within 8.
    for (int i = 0; i < 11; ++i) last = level1.get_iso_path(u("/readme.markdown"), false);
    EXPECT_EQ(last, u("/READM_10.MAR"));  // still 8 characters before the dot
}

// The test is for ASCII, not for the characters ISO 9660 allows: a space and a tilde pass here,
// although they cannot stand in a strict name.
TEST(NamingHandler, AsciiTest)
{
    EXPECT_TRUE(NamingHandler::is_ascii(u("")));
    EXPECT_TRUE(NamingHandler::is_ascii(u("plain ~name.txt")));
    EXPECT_FALSE(NamingHandler::is_ascii(u("café")));
}

// Each path relies on a different piece of state that reset must clear: a clash number, a
// generated number, and the number of a shortened Joliet name. If the used names survived, the
// second round would begin with REPORT_02.TXT instead of REPORT.TXT.
TEST(NamingHandler, ResetGivesTheSameNamesAgain)
{
    NamingHandler naming(4);
    const QStringList paths = {u("/Docs/report.txt"), u("/Docs/Report.txt"), u("/Фото/x.jpg"), u("/") + k70};
    QStringList first;
    // ISO and Joliet requests alternate on one handler, so this also covers the two trees being
    // named side by side, entry by entry.
    for (const QString& p : paths) first << naming.get_iso_path(p, false) << naming.get_joliet_path(p, false);
    naming.reset();
    QStringList second;
    for (const QString& p : paths) second << naming.get_iso_path(p, false) << naming.get_joliet_path(p, false);
    EXPECT_EQ(first, second);
}

// The requests go to different folders, or have different stems, so that each shortened name
// starts at _1 and shows only the length rule.
TEST(NamingHandler, JolietShorteningRules)
{
    NamingHandler naming(4);
    EXPECT_EQ(naming.get_joliet_path(u("/") + k70, true), u("/") + QString(60, 'a') + u("_1"));
    EXPECT_EQ(naming.get_joliet_path(u("/F/") + k70, false), u("/F/") + QString(60, 'a') + u("_1"));
    // The extension survives and the stem pays for it: 66 + 4 characters are too many, and 54 +
    // "_1" + ".txt" makes 60.
    EXPECT_EQ(naming.get_joliet_path(u("/G/") + QString(66, 'c') + u(".txt"), false),
              u("/G/") + QString(54, 'c') + u("_1.txt"));

    // An extension of 60 characters keeps two characters of the name part.
    const QString ext60 = u(".") + QString(59, 'e');
    const QString got = naming.get_joliet_path(u("/H/") + QString(10, 'n') + ext60, false);
    EXPECT_EQ(got, u("/H/nn_1") + ext60);
    // Takes off the three characters of "/H/": nn, _1 and the 60 of the extension use the limit of
    // 64 in full.
    EXPECT_EQ(got.size() - 3, 64);

    // Lengths are counted in characters, but a name must also fit the 103
    // UTF-16 units a record takes: characters outside the basic plane take
    // two units each, so 51 of them fit and 64 are shortened.
    EXPECT_EQ(naming.get_joliet_path(u("/") + smiley.repeated(51), false), u("/") + smiley.repeated(51));
    // 50 pairs are 100 units, and "_1" brings them to 102; one more pair would make 104, over the
    // 103 allowed.
    EXPECT_EQ(naming.get_joliet_path(u("/") + smiley.repeated(64), false), u("/") + smiley.repeated(50) + u("_1"));
    // 60 characters and ".jpg" are exactly 64, so only the unit limit forces this one to be
    // shortened: 124 units become 48 pairs plus 6, which is 102.
    const QString photo = naming.get_joliet_path(u("/P/") + smiley.repeated(60) + u(".jpg"), false);
    EXPECT_EQ(photo, u("/P/") + smiley.repeated(48) + u("_1.jpg"));

    // An extension too long for any shortened name still gives 64 characters at most.
    const QString huge = naming.get_joliet_path(u("/I/x.") + QString(70, 'e'), false);
    // Only the upper bound is checked, not how the name is cut. mid(3) drops "/I/".
    EXPECT_LE(huge.mid(3).size(), 64);
}

// A folder's dots do not set off an extension, so ".d.x" is cut away with the rest of the 70
// characters. The same folder met as the parent of a file must not fall under the file rule, or
// its contents would be written below a name the folder does not have.
TEST(NamingHandler, JolietFolderInsideFilePathTakesTheFolderRule)
{
    NamingHandler naming(4);
    const QString folder = QString(66, 'f') + u(".d.x");
    const QString as_folder = naming.get_joliet_path(u("/") + folder, true);
    EXPECT_EQ(as_folder, u("/") + QString(60, 'f') + u("_1"));
    EXPECT_EQ(naming.get_joliet_path(u("/") + folder + u("/a.txt"), false), as_folder + u("/a.txt"));
}

// Shortening can make different names equal, so uniqueness has to be checked on the shortened
// result within each folder. The order of the requests decides who gets which number.
TEST(NamingHandler, JolietClashesOfShortenedNamesAreMadeUnique)
{
    NamingHandler naming(4);
    const QString stem = QString(54, 'a');
    const QString first = naming.get_joliet_path(u("/D/") + stem + u("XXXXXXXXXXXX.txt"), false);
    const QString second = naming.get_joliet_path(u("/D/") + stem + u("YYYYYYYYYYYY.txt"), false);
    EXPECT_EQ(first, u("/D/") + stem + u("_1.txt"));
    EXPECT_EQ(second, u("/D/") + stem + u("_2.txt"));
    // Another folder may hold the same name again.
    EXPECT_EQ(naming.get_joliet_path(u("/E/") + stem + u("YYYYYYYYYYYY.txt"), false), u("/E/") + stem + u("_1.txt"));
    // A short name that a shortened one has taken already is numbered as well;
    // a short name asked for again in its own folder keeps it.
    EXPECT_EQ(naming.get_joliet_path(u("/D/") + stem + u("_1.txt"), false), u("/D/") + stem + u("_3.txt"));
    // 63 characters fit, so this name is kept. Its "_1" belongs to the name itself and was not put
    // there by the handler.
    EXPECT_EQ(naming.get_joliet_path(u("/D/") + QString(61, 'b') + u("_1"), true), u("/D/") + QString(61, 'b') + u("_1"));
    EXPECT_EQ(naming.get_joliet_path(u("/D/") + QString(61, 'b') + u("_1"), true), u("/D/") + QString(61, 'b') + u("_1"));

    // Two long folders that shorten alike: their contents follow each folder's own name.
    const QString one = QString(60, 'z') + u("-one-more");
    // Both names share their first 60 characters and differ only in the part that is cut off, so
    // nothing but the number tells the written folders apart.
    const QString two = QString(60, 'z') + u("-two-more");
    EXPECT_EQ(naming.get_joliet_path(u("/") + one, true), u("/") + QString(60, 'z') + u("_1"));
    EXPECT_EQ(naming.get_joliet_path(u("/") + two, true), u("/") + QString(60, 'z') + u("_2"));
    // The parent is looked up by its full document name. Shortening it anew would give the wrong
    // folder, _1, or a third one.
    EXPECT_EQ(naming.get_joliet_path(u("/") + two + u("/f"), false), u("/") + QString(60, 'z') + u("_2/f"));
}

// UDF records a name in 255 bytes with its compression byte: 254 Latin-1
// characters, or 127 UTF-16 units once one character is beyond Latin-1.
// Names that fit stay as they are; longer ones are shortened like Joliet
// names, and clashes are numbered.
TEST(NamingHandler, UdfNamesTooLongToRecordAreShortened)
{
    // Shared by all rows, so their order matters: the two names under /L/ get _1 and _2 in turn,
    // and the last row lies in a folder that an earlier row has already named.
    NamingHandler naming(4);
    struct Case {
        QString path;
        bool is_dir;
        QString expected;
    };
    // Beyond Latin-1 but a single UTF-16 unit, so it halves the room in a name without the
    // doubling that a surrogate pair brings.
    const QString euro = QString::fromUcs4(U"\u20AC");
    // The results fill the limit as far as they can: 252 + 2 is 254 in Latin-1, and 125 + 2 is 127
    // units. With pairs, 60 of them and "_1.jpg" make 126 units, since a 61st would make 128.
    const QList<Case> cases = {
        {u("/") + QString(254, 'k'), true, u("/") + QString(254, 'k')},
        {u("/") + QString(251, 'a') + u(".txt"), false, u("/") + QString(248, 'a') + u("_1.txt")},
        {u("/") + QString(255, u'\u00e9'), false, u("/") + QString(252, u'\u00e9') + u("_1")},
        {u("/") + euro.repeated(127), false, u("/") + euro.repeated(127)},
        {u("/") + euro.repeated(128), true, u("/") + euro.repeated(125) + u("_1")},
        {u("/") + smiley.repeated(60) + u(".jpg"), false, u("/") + smiley.repeated(60) + u(".jpg")},
        {u("/") + smiley.repeated(64) + u(".jpg"), false, u("/") + smiley.repeated(60) + u("_1.jpg")},
        // Two names that shorten alike are numbered apart; what lies in a
        // shortened folder follows the folder's new name.
        {u("/L/") + QString(260, 'b') + u("-one.txt"), false, u("/L/") + QString(248, 'b') + u("_1.txt")},
        {u("/L/") + QString(260, 'b') + u("-two.txt"), false, u("/L/") + QString(248, 'b') + u("_2.txt")},
        {u("/") + euro.repeated(128) + u("/inner.txt"), false, u("/") + euro.repeated(125) + u("_1/inner.txt")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(naming.get_udf_path(c.path, c.is_dir).toStdString(), c.expected.toStdString()) << c.path.toStdString();
}

// A semicolon separates the version number in an ISO 9660 name, so one left inside a name would be
// misread. The names mix ASCII with non-ASCII text, so that both the converted and the generated
// names are tested.
TEST(NamingHandler, GeneratedIsoNamesNeverHoldSeparatorsOrControls)
{
    const QStringList hostile = {u("a;1"), u("файл.;;"), u("x.\x01\x02"), u("ö.a;b\nc"), u(";"), u("\x7f.\x7f"),
                                 u("name.ä;1"), u("..;"), u("tab\there.t\tx")};
    // Covers the semicolon, the control characters below the space, and DEL with the C1 controls
    // up to 0x9f. The slash is left out because every result begins with one.
    const QRegularExpression forbidden(u("[;\\x00-\\x1f\\x7f-\\x9f]"));
    // Files and folders are named by different rules, so each kind gets the whole list, on a
    // handler with no names used yet.
    for (const bool is_dir : {false, true}) {
        NamingHandler naming(4);
        for (const QString& name : hostile) {
            const QString got = naming.get_iso_path(u("/") + name, is_dir);
            EXPECT_FALSE(forbidden.match(got).hasMatch()) << got.toStdString();
        }
    }
}

// Which entries a save writes under another name than the document's: the
// name of the tree a reopen shows, else a shortened UDF name. Rock Ridge
// keeps every name; ISO 9660 alone keeps only strict names; Joliet alone
// names of up to 64 characters.
TEST(SavedNames, EntriesWhoseWrittenNameIsNotTheirDocumentName)
{
    // Takes the name from the end of the path, so the two cannot disagree. Children come with full
    // paths that nothing checks against their parent: a wrong prefix would put them in another
    // folder when they are named.
    const auto entry = [](const QString& path, bool is_dir, QList<ListingRecord> children = {}) {
        ListingRecord record;
        record.name = path.mid(path.lastIndexOf('/') + 1);
        record.is_dir = is_dir;
        record.path = path;
        record.children = std::move(children);
        return record;
    };
    // 90 characters: too long for Joliet, well within UDF's 254.
    const QString long_name = QString(86, 'j') + u(".txt");
    // The curly apostrophe limits this name to 127 units, and it has 136, so no tree except Rock
    // Ridge can keep it.
    const QString udf_long = QString(130, 'w') + u("\u2019s.txt");
    // STRICT.TXT is the control: it is a valid ISO 9660 name already and may not turn up in any of
    // the expected lists. "x." loses its dot in ISO 9660 only.
    const QList<ListingRecord> listing = {
        entry(u("/notes.txt"), false),
        entry(u("/STRICT.TXT"), false),
        entry(u("/sub"), true,
              {entry(u("/sub/") + long_name, false),
               // A folder whose names all fit, holding one whose names do not.
               entry(u("/sub/nested"), true,
                     {entry(u("/sub/nested/inner"), true, {entry(u("/sub/nested/inner/") + long_name, false)})}),
               entry(u("/sub/x."), false)}),
        entry(u("/") + udf_long, false),
    };
    using isolib::Tree;
    // The expected entries stand in listing order, each folder before its contents, and the lists
    // are compared with that order included.
    struct Case {
        const char* trees;
        bool joliet, rock_ridge, udf;
        QList<RenamedEntry> expected;
    };
    // With UDF on, the UDF name is the one reported, even if Joliet shortens the entry as well.
    // Cutting the long name to 130 letters removes the apostrophe, so the result is Latin-1 again
    // and its 136 characters fit. The same long name in two folders gets _1 in both, as numbers
    // run per folder.
    const QList<Case> cases = {
        {"ISO 9660",
         false, false, false,
         {{u("/notes.txt"), u("NOTES.TXT"), Tree::iso},
          {u("/sub"), u("SUB"), Tree::iso},
          {u("/sub/") + long_name, QString(26, 'J') + u(".TXT"), Tree::iso},
          {u("/sub/nested"), u("NESTED"), Tree::iso},
          {u("/sub/nested/inner"), u("INNER"), Tree::iso},
          {u("/sub/nested/inner/") + long_name, QString(26, 'J') + u(".TXT"), Tree::iso},
          {u("/sub/x."), u("X"), Tree::iso},
          {u("/") + udf_long, u("FILE000.TXT"), Tree::iso}}},
        {"Joliet",
         true, false, false,
         {{u("/sub/") + long_name, QString(54, 'j') + u("_1.txt"), Tree::joliet},
          {u("/sub/nested/inner/") + long_name, QString(54, 'j') + u("_1.txt"), Tree::joliet},
          {u("/") + udf_long, QString(54, 'w') + u("_1.txt"), Tree::joliet}}},
        {"UDF and Joliet", true, false, true, {{u("/") + udf_long, QString(130, 'w') + u("_1.txt"), Tree::udf}}},
        {"Rock Ridge", true, true, false, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(saved_names::renamed_by_save(listing, 4, c.joliet, c.rock_ridge, c.udf), c.expected) << c.trees;
        // The save itself names them alike, and with Rock Ridge on it still
        // names the UDF names it shortens.
        NamingHandler naming(4);
        QList<RenamedEntry> saved;
        // A std::function because the lambda calls itself, which a lambda held in auto could not
        // do by name here.
        const std::function<void(const QList<ListingRecord>&)> walk = [&](const QList<ListingRecord>& folder) {
            for (const ListingRecord& e : folder) {
                const auto names = saved_names::new_entry_names(naming, e.path, e.is_dir, c.joliet, c.rock_ridge, c.udf);
                // Gives a value only if the written name differs from the document's, so entries
                // that keep their name add nothing to the list.
                if (const auto renamed = saved_names::renamed_entry(e.path, names)) saved << *renamed;
                // Goes down only after the folder itself has been named and listed, which yields
                // the order of the expected lists.
                walk(e.children);
            }
        };
        walk(listing);
        EXPECT_EQ(saved, c.expected) << c.trees;
    }
    NamingHandler naming(4);
    // All three trees at once: Rock Ridge would keep the name, yet the shortened UDF name is still
    // reported, and as belonging to the UDF tree.
    const auto with_rr_and_udf = saved_names::new_entry_names(naming, u("/") + udf_long, false, true, true, true);
    EXPECT_EQ(saved_names::renamed_entry(u("/") + udf_long, with_rr_and_udf),
              (RenamedEntry{u("/") + udf_long, QString(130, 'w') + u("_1.txt"), Tree::udf}));
}

// A save's warning names the first dozen renamed entries, then counts the rest.
TEST(SavedNames, TheSaveWarningNamesADozenThenCounts)
{
    // Fourteen entries, two more than the warning names, numbered with two digits from /f00.txt to
    // /f13.txt. The twelfth is therefore /f11.txt, and /f12.txt is the first that is only counted.
    QList<RenamedEntry> renamed;
    for (int i = 0; i < 14; ++i)
        renamed << RenamedEntry{u("/f%1.txt").arg(i, 2, 10, QLatin1Char('0')), u("F%1.TXT").arg(i, 2, 10, QLatin1Char('0')),
                                isolib::Tree::iso};
    const QString text = saved_names::save_warning_section(renamed, false);
    EXPECT_TRUE(text.contains(u("turning on Rock Ridge in the volume properties keeps them"))) << text.toStdString();
    EXPECT_TRUE(text.contains(u("\n- /f11.txt: written as F11.TXT (its ISO 9660 name)"))) << text.toStdString();
    EXPECT_FALSE(text.contains(u("/f12.txt"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(u("\n- ... and 2 more"))) << text.toStdString();
    // The flag decides whether the advice to turn on Rock Ridge appears: it is there with false
    // and must be gone with true.
    EXPECT_FALSE(saved_names::save_warning_section(renamed.mid(0, 1), true).contains(u("Rock Ridge")));
    // Nothing renamed means no section at all, not even a heading. A null and an empty QString
    // compare equal, so either would pass.
    EXPECT_EQ(saved_names::save_warning_section({}, false), QString());
}

}  // namespace
