// A Dialogs form for tests: answers come from a queue that the test fills
// before it drives a command, and every dialog shown is recorded.
#pragma once

#include "ui/Dialogs.h"

#include <QList>
#include <QVariant>

#include <stdexcept>

class ScriptedDialogs final : public Dialogs {
public:
    struct Shown {
        QString what;   // "message", "question", "choose", "open_file_name", ...
        Kind kind = Kind::Information;
        QString title;
        QString text;   // message text, or the caption of a file dialog
    };

    // Answers, consumed in order: a StandardButton for question(), an int for
    // choose(), a QString for the single-file/folder dialogs, a QStringList
    // for open_file_names(), a QString (or an invalid QVariant for cancel) for text().
    QList<QVariant> answers;
    QList<Shown> shown;

    void message(QWidget*, Kind kind, const QString& title, const QString& text) override
    {
        shown.append({"message", kind, title, text});
    }
    QMessageBox::StandardButton question(QWidget*, Kind kind, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        shown.append({"question", kind, title, text});
        return QMessageBox::StandardButton(next("question").toInt());
    }
    int choose(QWidget*, Kind kind, const QString& title, const QString& text, const QList<Button>&,
               int) override
    {
        shown.append({"choose", kind, title, text});
        return next("choose").toInt();
    }
    QString open_file_name(QWidget*, const QString& caption, const QString&, const QString&) override
    {
        shown.append({"open_file_name", Kind::Question, caption, {}});
        return next("open_file_name").toString();
    }
    QStringList open_file_names(QWidget*, const QString& caption, const QString&, const QString&) override
    {
        shown.append({"open_file_names", Kind::Question, caption, {}});
        return next("open_file_names").toStringList();
    }
    QString save_file_name(QWidget*, const QString& caption, const QString&, const QString&) override
    {
        shown.append({"save_file_name", Kind::Question, caption, {}});
        return next("save_file_name").toString();
    }
    QString existing_directory(QWidget*, const QString& caption, const QString&) override
    {
        shown.append({"existing_directory", Kind::Question, caption, {}});
        return next("existing_directory").toString();
    }
    std::optional<QString> text(QWidget*, const QString& title, const QString& label, const QString&) override
    {
        shown.append({"text", Kind::Question, title, label});
        const QVariant v = next("text");
        if (!v.isValid()) return std::nullopt;
        return v.toString();
    }

    // Recorded and answered like save_file_name().
    QString save_file_name_unconfirmed(QWidget*, const QString& caption, const QString&, const QString&) override
    {
        shown.append({"save_file_name", Kind::Question, caption, {}});
        return next("save_file_name").toString();
    }

private:
    QVariant next(const char* what)
    {
        if (answers.isEmpty()) throw std::logic_error(std::string("no scripted answer for ") + what);
        return answers.takeFirst();
    }
};
