// The image file's side of the document: save (new image, Save, Save As),
// the reopen after saving, open (direct and background, failures, cancel)
// and extract, with images made by our own library and checked by 7-Zip.
#include "support/CommandsHarness.h"

#include "../support/CapturedOutput.h"

#include "ui/ItemRoles.h"
#include "workers/ProgressWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProgressBar>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

#include <sys/stat.h>

namespace {

QList<TreeEntry> numbered_files(const QString& folder, int count)
{
    QList<TreeEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.append({folder + QStringLiteral("file%1.txt").arg(i, 2, 10, QLatin1Char('0')),
                        QByteArray("content ") + QByteArray::number(i)});
    return entries;
}

// An image of the folder DIR with `count` numbered files, made in `folder`.
QString image_of_numbered_files(const QString& folder, int count)
{
    write_tree(folder + "/src", numbered_files("DIR/", count));
    const QString image = folder + "/image.iso";
    build_image(folder + "/src", image);
    return image;
}

// Every item below the root, depth first: "name" or "folder/name" with its origin.
QStringList describe(const QStandardItem* item, const QString& prefix = {})
{
    QStringList lines;
    for (int row = 0; row < item->rowCount(); ++row) {
        const QStandardItem* child = item->child(row);
        const QString name = prefix + child->text();
        lines << name + " " + child->data(ITEM_ORIGIN_ROLE).toString();
        lines << describe(child, name + "/");
    }
    return lines;
}

// Makes `image` of the folder `source` with genisoimage and `options`.
bool genisoimage(const QStringList& options, const QString& source, const QString& image)
{
    QProcess tool;
    tool.start("genisoimage", QStringList{"-quiet"} + options + QStringList{"-o", image, source});
    return tool.waitForFinished() && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

void click_cancel(QWidget* progress_window) { progress_window->findChild<QAbstractButton*>()->click(); }

// Calls `action` with the receiver of every event of this type, before the
// receiver handles it.
class EventSpy : public QObject {
public:
    EventSpy(QEvent::Type type, std::function<void(QObject*)> action) : type_(type), action_(std::move(action))
    {
        qApp->installEventFilter(this);
    }
    ~EventSpy() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == type_) action_(watched);
        return false;
    }

private:
    QEvent::Type type_;
    std::function<void(QObject*)> action_;
};

}  // namespace

class ImageTest : public QObject {
    Q_OBJECT

    QTemporaryDir local_;  // the local files the documents are made of

private slots:
    void initTestCase()
    {
        bind_image_library();
        write_tree(local_.path(), {{"docs/readme.txt", "read me"}, {"docs/sub/deep.bin", QByteArray(5000, 'd')},
                                   {"top.txt", "top"}});
    }

    void save_new_image_then_save_as_and_save()
    {
        QTemporaryDir out;
        CommandsHarness h;
        h.create_image();
        h.answer({QStringList{local_.path() + "/top.txt"}});
        h.handler().toolbar_addfile_click();
        h.answer({QString(local_.path() + "/docs")});
        h.handler().toolbar_addfolder_click();
        h.clear_selection();
        h.answer({QString("EMPTY")});
        h.handler().toolbar_createfolder_click();
        h.take_titles();

        // A new image: straight to the file dialog; ".iso" is added.
        h.answer({QString(out.path() + "/disc")});
        QVERIFY(h.handler().toolbar_save_click());
        const QString disc = out.path() + "/disc.iso";
        QCOMPARE(h.take_titles(), QStringList({"Save ISO Image", "Success"}));
        QVERIFY(h.message_text("Success").contains("Location: " + disc));

        // Read back: every entry now comes from the written image.
        QStringList entries = describe(h.root());
        entries.sort();
        QCOMPARE(entries, QStringList({"EMPTY original", "docs original", "docs/readme.txt original",
                                       "docs/sub original", "docs/sub/deep.bin original", "top.txt original"}));
        QCOMPARE(h.item("docs/sub/deep.bin")->data(ITEM_PATH_ROLE).toString(), QString("/docs/sub/deep.bin"));
        QCOMPARE(h.handler().current_iso_path(), std::optional<QString>(disc));
        QVERIFY(!h.handler().has_changes());
        QVERIFY(!h.window().windowTitle().endsWith("*"));

        QTemporaryDir scratch;
        const QMap<QString, QByteArray> oracle = extract_with_7z(disc, scratch.path());
        QCOMPARE(oracle.value("docs/sub/deep.bin"), QByteArray(5000, 'd'));
        QCOMPARE(oracle.value("top.txt"), QByteArray("top"));
        QVERIFY(oracle.contains("EMPTY/"));

        // Save As (the default of "Save Options") to a new name.
        h.select(h.item("EMPTY"));
        h.answer({QString("RENAMED")});
        h.handler().toolbar_createfolder_click();
        h.answer({1, QString(out.path() + "/copy.ISO")});
        QVERIFY(h.handler().toolbar_save_click());
        QCOMPARE(h.handler().current_iso_path(), std::optional<QString>(out.path() + "/copy.ISO"));
        QVERIFY(h.item("EMPTY/RENAMED"));

        // Save over the current file; Cancel does nothing.
        h.answer({0});
        QVERIFY(h.handler().toolbar_save_click());
        h.answer({2});
        QVERIFY(!h.handler().toolbar_save_click());
        QCOMPARE(h.take_titles(), QStringList({"Create New Folder", "Save Options", "Save ISO Image As", "Success",
                                              "Save Options", "Success", "Save Options"}));
    }

    void save_as_asks_about_the_file_it_will_write()
    {
        QTemporaryDir out;
        QFile existing(out.path() + "/taken.iso");
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("keep me");
        existing.close();

        CommandsHarness h;
        h.create_image();
        h.answer({QString(out.path() + "/taken"), QMessageBox::No});
        QVERIFY(!h.handler().toolbar_save_click());
        QCOMPARE(h.take_titles(), QStringList({"Save ISO Image", "Save ISO Image"}));
        QFile check(out.path() + "/taken.iso");
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.readAll(), QByteArray("keep me"));
        QVERIFY(!h.handler().current_iso_path());
    }

    // A name that holds no regular file is refused when chosen, by name and
    // for what it is, before the question about replacing it.
    void save_as_refuses_a_file_that_is_not_a_regular_file()
    {
        QTemporaryDir out;
        const QString fifo = out.path() + "/pipe.iso";
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);

        CommandsHarness h;
        h.create_image();
        h.answer({fifo});
        QVERIFY(!h.handler().toolbar_save_click());
        QCOMPARE(h.take_titles(), QStringList({"Save ISO Image", "Save ISO Image"}));
        QCOMPARE(h.message_text("Save ISO Image"), "Cannot write to " + fifo + ": it is a FIFO, not a regular file");
        QVERIFY(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
        QVERIFY(!h.handler().current_iso_path());
    }

    void cancelled_save_keeps_the_file_and_a_later_save_works()
    {
        QTemporaryDir work;
        const QString image = image_of_numbered_files(work.path(), 30);
        const auto image_bytes = [&image] {
            QFile file(image);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray before = image_bytes();

        CommandsHarness h;
        h.answer({image});
        h.handler().toolbar_open_click();
        h.clear_selection();
        h.answer({QString("NEW")});
        h.handler().toolbar_createfolder_click();
        h.take_titles();

        {
            ShowWatcher cancel("Saving ISO", click_cancel);
            h.answer({0});  // "Save" over the opened file
            QVERIFY(!h.handler().toolbar_save_click());
            QCOMPARE(cancel.shown, 1);
        }
        if (h.handler().has_changes()) {
            // Stopped in time: the file and the document are as they were.
            QCOMPARE(h.take_titles(), QStringList({"Save Options"}));  // neither "Success" nor "Error"
            QCOMPARE(image_bytes(), before);
            QCOMPARE(h.item("NEW")->data(ITEM_ORIGIN_ROLE).toString(), QString("added"));
        } else {
            // Too late to stop: the save is complete.
            QCOMPARE(h.take_titles(), QStringList({"Save Options", "Success"}));
            QCOMPARE(h.item("NEW")->data(ITEM_ORIGIN_ROLE).toString(), QString("original"));
        }

        // The image handler still serves the opened image's entries.
        h.answer({0});
        QVERIFY(h.handler().toolbar_save_click());
        QTemporaryDir scratch;
        const QMap<QString, QByteArray> oracle = extract_with_7z(image, scratch.path());
        QCOMPARE(oracle.value("DIR/file29.txt"), QByteArray("content 29"));
        QVERIFY(oracle.contains("NEW/"));
    }

    // Cancel pressed while the written file is read back: the new image has
    // replaced the old one, so the save has succeeded.
    void cancel_after_the_image_replaced_the_file_is_too_late()
    {
        QTemporaryDir work;
        const QString image = image_of_numbered_files(work.path(), 3);
        CommandsHarness h;
        h.answer({image});
        h.handler().toolbar_open_click();
        h.answer({QString("NEW")});
        h.handler().toolbar_createfolder_click();
        h.take_titles();

        QStandardItemModel* const document = h.window().treeView->model;
        ShowWatcher cancel_during_reopen("Saving ISO", [document](QWidget* window) {
            QObject::connect(document, &QAbstractItemModel::modelAboutToBeReset, window,
                             [window] { click_cancel(window); }, Qt::SingleShotConnection);
        });
        h.answer({0});  // "Save" over the opened file
        QVERIFY(h.handler().toolbar_save_click());
        QCOMPARE(h.take_titles(), QStringList({"Save Options", "Success"}));
        QVERIFY(!h.handler().has_changes());
        QCOMPARE(h.item("NEW")->data(ITEM_ORIGIN_ROLE).toString(), QString("original"));
        QTemporaryDir scratch;
        QVERIFY(extract_with_7z(image, scratch.path()).contains("NEW/"));
    }

    // The written file is read back while the save's window is open: its bar
    // moves on from 95 to 99 as the items are made, before the document
    // takes them, and never goes back.
    void the_read_back_moves_the_bar_before_the_document_takes_the_items()
    {
        QTemporaryDir work;
        const QString image = image_of_numbered_files(work.path(), 40);
        CommandsHarness h;
        h.answer({image});
        h.handler().toolbar_open_click();

        QList<int> bar;  // the values the bar took; -1 where the document takes the new items
        QStandardItemModel* const document = h.window().treeView->model;
        ShowWatcher watch("Saving ISO", [&bar, document](QWidget* widget) {
            const auto* window = static_cast<ProgressWindow*>(widget);
            QObject::connect(window->progress_bar, &QProgressBar::valueChanged, widget,
                             [&bar](int value) { bar << value; });
            QObject::connect(document, &QAbstractItemModel::modelAboutToBeReset, widget, [&bar] { bar << -1; });
        });
        h.answer({1, QString(work.path() + "/saved.iso")});  // "Save As..."
        QVERIFY(h.handler().toolbar_save_click());

        const qsizetype taken = bar.indexOf(-1);
        QVERIFY2(taken > 0, qPrintable(QString::number(taken)));
        QList<int> read_back;
        for (const int value : bar.mid(0, taken))
            if (value > 95) read_back << value;
        QCOMPARE(read_back, (QList<int>{96, 97, 98, 99}));
        bar.removeAt(taken);
        QVERIFY2(std::is_sorted(bar.cbegin(), bar.cend()), qPrintable(QString::number(bar.size())));
        QCOMPARE(h.item("DIR/file39.txt")->data(ITEM_ORIGIN_ROLE).toString(), QString("original"));
    }

    void saved_file_that_cannot_be_read_back_closes_the_document()
    {
        QTemporaryDir out;
        const QString written = out.path() + "/disc.iso";
        CommandsHarness h;
        h.create_image();
        h.answer({QString("KEEP")});
        h.handler().toolbar_createfolder_click();
        h.take_titles();

        // Spoils the written file before the reopen reads it: the worker has
        // put the file in place before it asks for the reopen, and every call
        // it sends the progress window passes here first.
        EventSpy spoil(QEvent::MetaCall, [&](QObject* watched) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (!widget || widget->windowTitle() != "Saving ISO" || !QFileInfo::exists(written)) return;
            QFile file(written);
            if (file.size() > 0) QVERIFY(file.resize(0));
        });
        h.answer({written});
        QVERIFY(h.handler().toolbar_save_click());  // the image was written

        QCOMPARE(h.take_titles(), QStringList({"Save ISO Image", "Error"}));  // no "Success"
        const QString text = h.message_text("Error");
        QVERIFY(text.startsWith("Failed to reopen saved ISO: "));
        QVERIFY(text.contains(written));
        // No tree that a later save could write over the file in its place.
        QVERIFY(!h.root());
        QVERIFY(!h.handler().current_iso_path());
        QVERIFY(!h.handler().has_changes());
        QVERIFY(!h.window().closeButton->isEnabled() && !h.window().saveButton->isEnabled());
    }

    void failed_save_changes_nothing()
    {
        CommandsHarness h;
        h.create_image();
        h.handler().set_changes_state(true);
        h.answer({QString("/nonexistent-folder/out.iso")});
        QVERIFY(!h.handler().toolbar_save_click());
        QCOMPARE(h.take_titles(), QStringList({"Save ISO Image", "Error"}));
        QVERIFY(h.handler().has_changes());
        QVERIFY(!h.handler().current_iso_path());
        QVERIFY(h.root());
    }

    void save_reports_added_files_that_are_gone()
    {
        QTemporaryDir work;
        write_tree(work.path(), {{"gone.txt", "soon gone"}, {"kept.txt", "kept"}});
        CommandsHarness h;
        h.create_image();
        h.answer({QStringList{work.path() + "/gone.txt", work.path() + "/kept.txt"}});
        h.handler().toolbar_addfile_click();
        QVERIFY(QFile::remove(work.path() + "/gone.txt"));
        h.answer({QString(work.path() + "/out.iso")});
        QVERIFY(h.handler().toolbar_save_click());
        QVERIFY(h.message_text("Success").contains("gone.txt"));
        QCOMPARE(CommandsHarness::child_names(h.root()), QStringList({"kept.txt"}));
    }

    // An image that holds a link and a FIFO: the open warns about both, on
    // either road; Save As leaves them out and names them with their reason.
    void entries_the_document_cannot_carry_are_named_at_open_and_save_data()
    {
        QTest::addColumn<int>("files");
        QTest::newRow("direct open") << 2;
        QTest::newRow("background open") << 30;
    }
    void entries_the_document_cannot_carry_are_named_at_open_and_save()
    {
        QFETCH(int, files);
        QTemporaryDir work;
        write_tree(work.path() + "/src", numbered_files("DIR/", files));
        QVERIFY(QFile::link("DIR/file00.txt", work.path() + "/src/link"));
        QVERIFY(::mkfifo(QFile::encodeName(work.path() + "/src/DIR/fifo").constData(), 0600) == 0);
        write_tree(work.path() + "/src", {{"secret.txt", "only Joliet names it"}});
        const QString image = work.path() + "/image.iso";
        QVERIFY(genisoimage({"-R", "-J", "-hide", "secret.txt"}, work.path() + "/src", image));

        CommandsHarness h;
        h.answer({image});
        h.handler().toolbar_open_click();
        QCOMPARE(h.take_titles(), QStringList({"Select ISO File", "Warning"}));
        const QString warning = h.message_text("Warning");
        QVERIFY2(warning.contains("Symbolic links") && warning.contains("\n  /link") &&
                     warning.contains("FIFOs, devices and sockets") && warning.contains("\n  /DIR/fifo"),
                 qPrintable(warning));
        QCOMPARE(h.item("DIR")->rowCount(), files);
        QVERIFY(!h.item("link"));

        // An extraction of the whole image succeeds and names what it did not write.
        QTemporaryDir out;
        h.select(h.root());
        h.answer({out.path()});
        h.handler().toolbar_extract_click();
        QTRY_VERIFY(!h.handler().is_busy());
        QTRY_VERIFY(h.dialogs().shown.size() >= 2);
        QCOMPARE(h.take_titles(), QStringList({"Select Extract Directory", "Success"}));
        // Each group of them stands under what happened to it.
        const QString extracted = h.message_text("Success");
        const QStringList groups = extracted.split("\n\n");
        const QString links = groups.filter("Not extracted (links and special files are not written):\n").value(0);
        QVERIFY2(links.contains("\n/link (symbolic link)") && links.contains("\n/DIR/fifo (special file)") &&
                     !links.contains("secret"),
                 qPrintable(extracted));
        QVERIFY2(groups.contains("Not extracted (only trees of the image that are not shown hold them):\n"
                                 "/secret.txt (only in the Joliet tree)"),
                 qPrintable(extracted));

        h.answer({1, QString(work.path() + "/copy.iso")});
        QVERIFY(h.handler().toolbar_save_click());
        const QString success = h.message_text("Success");
        QVERIFY2(success.contains("/link: not carried over: symbolic link") &&
                     success.contains("/DIR/fifo: not carried over: special file"),
                 qPrintable(success));
        // The written image holds neither, so reading it back tells nothing more.
        QCOMPARE(h.take_titles(), QStringList({"Save Options", "Save ISO Image As", "Success"}));
        QCOMPARE(h.item("DIR")->rowCount(), files);
    }

    // An image with ISO 9660 names only, not all of them strict: the open
    // says which names a save cannot keep, the save's result names each
    // entry it wrote under another name, and the reopened image shows them.
    void names_a_save_changes_are_named_at_open_and_save()
    {
        QTemporaryDir work;
        write_tree(work.path() + "/src", {{"notes.txt", "n"}, {"KEPT.TXT", "k"}});
        const QString image = work.path() + "/image.iso";
        QVERIFY(genisoimage({"-allow-lowercase", "-iso-level", "4"}, work.path() + "/src", image));

        CommandsHarness h;
        h.answer({image});
        h.handler().toolbar_open_click();
        QCOMPARE(h.take_titles(), QStringList({"Select ISO File", "Warning"}));
        const QString warning = h.message_text("Warning");
        QVERIFY2(warning.contains("turning on Rock Ridge in the volume properties keeps them") &&
                     warning.contains("\n  /notes.txt: saved as NOTES.TXT (its ISO 9660 name)") &&
                     !warning.contains("KEPT.TXT"),
                 qPrintable(warning));

        h.answer({1, QString(work.path() + "/copy.iso")});
        QVERIFY(h.handler().toolbar_save_click());
        QCOMPARE(h.take_titles(), QStringList({"Save Options", "Save ISO Image As", "Success"}));
        const QString success = h.message_text("Success");
        QVERIFY2(success.contains("\n- /notes.txt: written as NOTES.TXT (its ISO 9660 name)") &&
                     !success.contains("KEPT.TXT"),
                 qPrintable(success));
        QCOMPARE(CommandsHarness::child_names(h.root()), QStringList({"KEPT.TXT", "NOTES.TXT"}));
    }

    // Names in the open's warning come from the image: a line break, an
    // escape character or a backslash in them is shown escaped (so a name
    // that holds "\n" never passes for one that holds a line break), and a
    // substitute name
    // stands beside the name it replaces, at the open and in the save's result.
    void names_in_the_open_warning_are_escaped_and_substitutes_give_the_recorded_name()
    {
        QTemporaryDir work;
        write_tree(work.path() + "/src", {{"back\\slash.txt", "one"}, {"plain.txt", "two"}});
        QVERIFY(QFile::link("plain.txt", work.path() + "/src/two\nlines"));
        QVERIFY(::mkfifo(QFile::encodeName(work.path() + "/src/esc\x1b[31mred").constData(), 0600) == 0);
        const QString image = work.path() + "/image.iso";
        QVERIFY(genisoimage({"-R"}, work.path() + "/src", image));

        CommandsHarness h;
        h.answer({image});
        auto output = std::make_unique<CapturedOutput>();
        h.handler().toolbar_open_click();
        const QString logged = output->text();
        output.reset();
        QCOMPARE(h.take_titles(), QStringList({"Select ISO File", "Warning"}));
        const QString warning = h.message_text("Warning");
        // The log record keeps the warning's lines, each after the first indented.
        QString record = QStringLiteral(" - ActionHandler - WARNING - Opened with notes: ") + warning;
        record.replace("\n", "\n    ");
        QVERIFY2(logged.contains(record + "\n"), qPrintable(logged));
        QVERIFY2(warning.contains("\n  /two\\nlines\n"), qPrintable(warning));
        QVERIFY2(warning.contains("\n  /esc\\x1b[31mred"), qPrintable(warning));
        QVERIFY2(warning.contains("\n  /back_slash.txt (recorded as \"back\\\\slash.txt\")"), qPrintable(warning));
        QVERIFY(!warning.contains(QChar(0x1b)));
        QVERIFY(h.item("back_slash.txt"));

        // The save writes the substitute, and its result says so again.
        h.answer({1, QString(work.path() + "/copy.iso")});
        QVERIFY(h.handler().toolbar_save_click());
        QCOMPARE(h.take_titles(), QStringList({"Save Options", "Save ISO Image As", "Success"}));
        const QString success = h.message_text("Success");
        QVERIFY2(success.contains("\n- /back_slash.txt: written under the name shown, recorded as "
                                  "\"back\\\\slash.txt\""),
                 qPrintable(success));
    }

    void open_reads_small_images_directly_and_large_ones_in_the_background()
    {
        QTemporaryDir work;
        // 20 entries: 19 files and their folder; 21 entries: one file more.
        write_tree(work.path() + "/small", numbered_files("DIR/", 19));
        write_tree(work.path() + "/large", numbered_files("DIR/", 20));
        build_image(work.path() + "/small", work.path() + "/small.iso");
        build_image(work.path() + "/large", work.path() + "/large.iso");

        for (const QString& name : {QString("small"), QString("large")}) {
            CommandsHarness h;
            ShowWatcher progress("Opening ISO");
            h.answer({QString(work.path() + "/" + name + ".iso")});
            h.handler().toolbar_open_click();
            QCOMPARE(progress.shown, name == "large" ? 1 : 0);
            QCOMPARE(h.take_titles(), QStringList({"Select ISO File"}));
            QCOMPARE(h.item("DIR")->rowCount(), name == "large" ? 20 : 19);
            QCOMPARE(h.item("DIR/file07.txt")->data(ITEM_PATH_ROLE).toString(), QString("/DIR/file07.txt"));
            QCOMPARE(h.item("DIR/file07.txt")->data(ITEM_TOOLTIP_ROLE).toString(),
                     QString("Name: file07.txt\nType: txt\nPath: /DIR/file07.txt"));
            QCOMPARE(h.root()->data(ITEM_TOOLTIP_ROLE).toString(),
                     QString("Volume Identifier: FIXTURE\nPublisher Identifier: TESTS\nFormats: ISO9660, Joliet, "
                             "Rock Ridge"));
            QCOMPARE(h.handler().current_iso_path(), std::optional<QString>(work.path() + "/" + name + ".iso"));
            QVERIFY(!h.handler().has_changes());
            QVERIFY(h.window().closeButton->isEnabled() && h.window().settingsButton->isEnabled());
            QCOMPARE(h.window().listView->model->rowCount(), 1);
            QCOMPARE(h.window().treeView->currentIndex(), h.window().treeView->model->indexFromItem(h.root()));
        }
    }

    void failed_or_cancelled_open_keeps_the_previous_document()
    {
        QTemporaryDir work;
        write_tree(work.path() + "/large", numbered_files("DIR/", 30));
        build_image(work.path() + "/large", work.path() + "/large.iso");
        QFile broken(work.path() + "/broken.iso");
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write(QByteArray(64 * 1024, 'x'));
        broken.close();

        CommandsHarness h;
        h.create_image();
        h.answer({QString("KEEP")});
        h.handler().toolbar_createfolder_click();
        const auto handler_before = h.handler().iso_handler();
        auto unchanged = [&] {
            QVERIFY(h.item("KEEP"));
            QVERIFY(h.handler().has_changes());
            QVERIFY(!h.handler().current_iso_path());
            QCOMPARE(h.handler().iso_handler(), handler_before);
        };

        h.answer({QMessageBox::No, QString(work.path() + "/broken.iso")});
        h.handler().toolbar_open_click();
        QCOMPARE(h.take_titles(), QStringList({"Create New Folder", "Unsaved Changes", "Select ISO File", "Error"}));
        // The handler's text carries the head already: it is said once.
        QVERIFY(h.message_text("Error").startsWith("Failed to open ISO file:\n\n"));
        QVERIFY(!h.message_text("Error").mid(1).contains("Failed to open ISO file:"));
        unchanged();

        // Cancel in the question: no file dialog. Yes with a save that does not happen: no open.
        h.answer({QMessageBox::Cancel});
        h.handler().toolbar_open_click();
        h.answer({QMessageBox::Yes, QString()});
        h.handler().toolbar_open_click();
        QCOMPARE(h.take_titles(), QStringList({"Unsaved Changes", "Unsaved Changes", "Save ISO Image"}));
        unchanged();

        ShowWatcher cancel("Opening ISO", click_cancel);
        h.answer({QMessageBox::No, QString(work.path() + "/large.iso")});
        h.handler().toolbar_open_click();
        QCOMPARE(cancel.shown, 1);
        unchanged();
    }

    void extract_selection_and_report()
    {
        QTemporaryDir work;
        write_tree(work.path() + "/src", {{"A/one.txt", "one"}, {"A/B/two.txt", "two"}, {"c.txt", "c"}});
        build_image(work.path() + "/src", work.path() + "/image.iso");
        CommandsHarness h;
        h.answer({QString(work.path() + "/image.iso")});
        h.handler().toolbar_open_click();
        h.answer({QStringList{local_.path() + "/top.txt"}});
        h.handler().toolbar_addfile_click();  // an added entry, not saved yet
        h.clear_selection();
        h.answer({QString("MADE")});
        h.handler().toolbar_createfolder_click();
        h.take_titles();

        auto extract_to = [&](const QString& target) {
            h.answer({target});
            h.handler().toolbar_extract_click();
            // The command returns at once; the report comes when the worker ends.
            QTRY_VERIFY(!h.handler().is_busy());
            QTRY_VERIFY(h.dialogs().shown.size() >= 2);
        };

        QTemporaryDir all;
        h.select(h.root());
        extract_to(all.path());
        QCOMPARE(h.take_titles(), QStringList({"Select Extract Directory", "Success"}));
        QCOMPARE(read_tree(all.path()), (QMap<QString, QByteArray>{{"A/", {}}, {"A/one.txt", "one"},
                                                                    {"A/B/", {}}, {"A/B/two.txt", "two"},
                                                                    {"c.txt", "c"}, {"top.txt", "top"},
                                                                    {"MADE/", {}}}));

        // One folder: it lands under its own name. A file that is in the way fails it.
        QTemporaryDir blocked;
        write_tree(blocked.path(), {{"B", "a file where the folder goes"}});
        h.select(h.item("A/B"));
        extract_to(blocked.path());
        QCOMPARE(h.take_titles(), QStringList({"Select Extract Directory", "Error"}));
        QVERIFY(h.message_text("Error").contains("B"));

        h.clear_selection();
        h.handler().toolbar_extract_click();
        QCOMPARE(h.take_titles(), QStringList({"Warning"}));
    }
};

QTEST_MAIN(ImageTest)
#include "commands_image_test.moc"
