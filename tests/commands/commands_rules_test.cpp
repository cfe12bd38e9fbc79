// Name, path and counting rules of the commands.
#include "commands/EntryCount.h"
#include "commands/FeedbackText.h"
#include "commands/NameRules.h"
#include "iso/LocalWalk.h"
#include "commands/PathRules.h"
#include "iso/Records.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class RulesTest : public QObject {
    Q_OBJECT

private slots:
    void blank_names()
    {
        QVERIFY(name_rules::is_blank("   "));
        QVERIFY(name_rules::is_blank(""));
        QVERIFY(!name_rules::is_blank(" a "));
    }

    void keys_of_added_entries()
    {
        QCOMPARE(path_rules::child_key("///", "pics"), QString("/pics"));
        QCOMPARE(path_rules::child_key("/pics", "a.png"), QString("/pics/a.png"));
        QCOMPARE(path_rules::child_key("/DOCS/", "x.txt"), QString("/DOCS/x.txt"));
        QCOMPARE(path_rules::child_key("tmp/D", "x.txt"), QString("/tmp/D/x.txt"));
    }

    void output_names()
    {
        QCOMPARE(path_rules::last_component("/a/b.iso"), QString("b.iso"));
        QCOMPARE(path_rules::with_iso_suffix("/x/disc"), QString("/x/disc.iso"));
        QCOMPARE(path_rules::with_iso_suffix("/x/Disc.ISO"), QString("/x/Disc.ISO"));
        QCOMPARE(path_rules::with_iso_suffix("/x/disc.iso.bak"), QString("/x/disc.iso.bak.iso"));
    }

    void status_bar_and_error_box_texts()
    {
        IsoInfoRecord info;
        info.volume_identifier = "   ";
        info.publisher_identifier = " PUB ";
        QCOMPARE(feedback_text::identifiers_section(info), QString("Volume: N/A  Publisher: PUB"));
        QCOMPARE(feedback_text::formats_section(info), QString("Format: ISO9660"));
        info.has_joliet = info.has_udf = info.has_rock_ridge = true;
        QCOMPARE(feedback_text::formats_section(info), QString("Format: ISO9660, Joliet, UDF, Rock Ridge"));

        QCOMPARE(feedback_text::operation_failed_title("Close"), QString("Operation Failed - Close"));
        // The caller's message says what fits; the box adds no advice.
        QCOMPARE(feedback_text::operation_failed_text("boom\n\nPlease verify:\n- x"),
                 QString("An error occurred during the operation:\n\nError details: boom\n\nPlease verify:\n- x"));
    }

    void entry_counts_of_add_files_and_add_folder()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        // top/ holds 2 files and sub/ (1 file, empty/), plus a link to sub.
        QVERIFY(QDir(root).mkpath("top/sub/empty"));
        for (const char* f : {"top/a", "top/.b", "top/sub/c"}) {
            QFile file(root + "/" + f);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(QFile::link(root + "/top/sub", root + "/top/link"));
        QFile single(root + "/single");
        QVERIFY(single.open(QIODevice::WriteOnly));

        // Add Folder: top + a, .b, sub + c, empty, and what the link leads to:
        // link + c, empty = 9.
        const LocalWalk folder = walk_local_paths({root + "/top"});
        QCOMPARE(entry_count::for_folder(folder), qsizetype(9));
        QVERIFY(folder.skipped.isEmpty());
        // Add Files: the two chosen paths + files beneath top (a, .b, c, link/c) = 6.
        QCOMPARE(entry_count::for_files(walk_local_paths({root + "/top", root + "/single"})), qsizetype(6));
    }
};

QTEST_GUILESS_MAIN(RulesTest)
#include "commands_rules_test.moc"
