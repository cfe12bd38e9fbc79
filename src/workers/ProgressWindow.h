// The progress dialog of every long operation: a percentage bar, one line of
// status text and a Cancel button. It knows nothing of workers or images; the
// command that starts an operation wires the worker's signals to it.
//
// Escape and the window's close box act as Cancel. Once the window has been
// told which thread runs the operation (hold_until_finished), it does not
// close before that thread has finished: an accept or reject that comes
// earlier is kept and carried out when the thread ends, so the window stays
// modal for as long as the worker may still use the image handler. A hold
// (hold_open) keeps it open in the same way until it is released.
#pragma once

#include <QDialog>
#include <QPointer>

#include <optional>

#include "workers/ProgressValue.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QThread;

class ProgressWindow : public QDialog {
    Q_OBJECT

public:
    explicit ProgressWindow(const QString& title, QWidget* parent = nullptr);

    // Shows the window with the bar at 0. Runs no modal loop of its own.
    void start();

    // Keeps the window open until `thread` has finished. An accept or reject
    // before that disables Cancel, asks the thread to quit once its run has
    // returned, and closes the window when it has finished.
    void hold_until_finished(QThread* thread);

    // Keeps the window open in the same way until release_hold: for work the
    // GUI thread still does for the operation once its thread has ended.
    void hold_open();
    void release_hold();

    // The value shown by the bar; what a caller forwards with a status text
    // that comes without a new percent.
    int current_value() const;

    // The bar value for a percent: its integer part, at most 99 below 100,
    // and 100 from 100 on. Nothing for a value that is not a number.
    static std::optional<int> bar_value(double percent) { return progress_bar_value(percent); }

    void done(int result) override;

    QProgressBar* progress_bar = nullptr;
    QLabel* operation_label = nullptr;
    QPushButton* cancel_button = nullptr;

signals:
    void progress_updated(double percent, const QString& message);
    void operation_completed();
    void operation_failed(const QString& error_message);
    void operation_cancelled();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void _on_progress_update(double progress, const QString& message);
    void _on_cancel_clicked();
    void _on_operation_failed(const QString& error_message);

private:
    bool operation_running() const;
    void on_thread_finished();
    // Closes the window with the result kept, once nothing holds it open.
    void close_when_free();

    QPointer<QThread> worker_thread_;
    bool thread_finished_ = true;
    bool held_open_ = false;
    std::optional<int> pending_result_;
};
