// Every message box, question, file dialog and text prompt of the editor goes
// through Dialogs. The production form shows ordinary Qt dialogs with plain
// text; tests install a scripted form that answers from a queue.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QWidget;

class Dialogs {
public:
    enum class Kind { Information, Warning, Critical, Question };

    // One button of a question with buttons of its own (not standard ones).
    struct Button {
        QString text;
        QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
    };

    virtual ~Dialogs() = default;

    // A message with one OK button. Text is shown as plain text.
    virtual void message(QWidget* parent, Kind kind, const QString& title, const QString& text) = 0;

    // A question with standard buttons; returns the button chosen (the escape
    // answer when the box is closed).
    virtual QMessageBox::StandardButton question(QWidget* parent, Kind kind, const QString& title,
                                                 const QString& text, QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton default_button) = 0;

    // A question with buttons of its own; returns the index of the button
    // chosen, or -1 when the box was closed without one.
    virtual int choose(QWidget* parent, Kind kind, const QString& title, const QString& text,
                       const QList<Button>& buttons, int default_index) = 0;

    // File dialogs; an empty result (or list) means cancelled.
    virtual QString open_file_name(QWidget* parent, const QString& caption, const QString& dir,
                                   const QString& filter) = 0;
    virtual QStringList open_file_names(QWidget* parent, const QString& caption, const QString& dir,
                                        const QString& filter) = 0;
    virtual QString save_file_name(QWidget* parent, const QString& caption, const QString& dir,
                                   const QString& filter) = 0;
    virtual QString existing_directory(QWidget* parent, const QString& caption, const QString& dir) = 0;

    // A one-line text prompt; nullopt when cancelled.
    virtual std::optional<QString> text(QWidget* parent, const QString& title, const QString& label,
                                        const QString& initial = QString()) = 0;

    // The dialogs in use (the production form unless a test installed another).
    static Dialogs& instance();
    // Installs another form; returns the one it replaces. Null restores production.
    static std::unique_ptr<Dialogs> install(std::unique_ptr<Dialogs> dialogs);

    // Convenience: message boxes of the three kinds.
    static void information(QWidget* parent, const QString& title, const QString& text)
    {
        instance().message(parent, Kind::Information, title, text);
    }
    static void warning(QWidget* parent, const QString& title, const QString& text)
    {
        instance().message(parent, Kind::Warning, title, text);
    }
    static void critical(QWidget* parent, const QString& title, const QString& text)
    {
        instance().message(parent, Kind::Critical, title, text);
    }

    // A save dialog that asks no overwrite question of its own, for callers
    // that complete the chosen name first (".iso") and ask about the file
    // that will really be written. Forms without it fall back to
    // save_file_name().
    virtual QString save_file_name_unconfirmed(QWidget* parent, const QString& caption, const QString& dir,
                                               const QString& filter)
    {
        return save_file_name(parent, caption, dir, filter);
    }
};

// The production form: real Qt dialogs.
class QtDialogs final : public Dialogs {
public:
    void message(QWidget* parent, Kind kind, const QString& title, const QString& text) override;
    QMessageBox::StandardButton question(QWidget* parent, Kind kind, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton default_button) override;
    int choose(QWidget* parent, Kind kind, const QString& title, const QString& text,
               const QList<Button>& buttons, int default_index) override;
    QString open_file_name(QWidget* parent, const QString& caption, const QString& dir,
                           const QString& filter) override;
    QStringList open_file_names(QWidget* parent, const QString& caption, const QString& dir,
                                const QString& filter) override;
    QString save_file_name(QWidget* parent, const QString& caption, const QString& dir,
                           const QString& filter) override;
    QString existing_directory(QWidget* parent, const QString& caption, const QString& dir) override;
    std::optional<QString> text(QWidget* parent, const QString& title, const QString& label,
                                const QString& initial) override;
    QString save_file_name_unconfirmed(QWidget* parent, const QString& caption, const QString& dir,
                                       const QString& filter) override;
};
