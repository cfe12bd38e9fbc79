#include "workers/ProgressWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

ProgressWindow::ProgressWindow(const QString& title, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(title);
    setFixedSize(480, 160);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint);
    setWindowModality(Qt::ApplicationModal);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(15);
    layout->setContentsMargins(20, 20, 20, 20);

    progress_bar = new QProgressBar(this);
    progress_bar->setRange(0, 100);
    layout->addWidget(progress_bar);

    operation_label = new QLabel(QStringLiteral("Preparing..."), this);
    operation_label->setTextFormat(Qt::PlainText);  // names from images and disks are outside text
    operation_label->setAlignment(Qt::AlignLeft);
    operation_label->setWordWrap(true);
    operation_label->setMinimumHeight(40);
    layout->addWidget(operation_label);

    layout->addStretch(1);

    auto* button_row = new QHBoxLayout();
    cancel_button = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_button->setFixedWidth(80);
    connect(cancel_button, &QPushButton::clicked, this, &ProgressWindow::_on_cancel_clicked);
    button_row->addStretch();
    button_row->addWidget(cancel_button);
    layout->addLayout(button_row);

    connect(this, &ProgressWindow::progress_updated, this, &ProgressWindow::_on_progress_update);
    connect(this, &ProgressWindow::operation_completed, this, &QDialog::accept);
    connect(this, &ProgressWindow::operation_failed, this, &ProgressWindow::_on_operation_failed);
}

void ProgressWindow::start()
{
    progress_bar->setValue(0);
    show();
}

void ProgressWindow::hold_until_finished(QThread* thread)
{
    if (!thread) return;
    worker_thread_ = thread;
    thread_finished_ = false;
    connect(thread, &QThread::finished, this, &ProgressWindow::on_thread_finished);
    // Connected first, checked second: a thread that ended in between is seen
    // here, and its queued signal finds nothing left to do.
    if (thread->isFinished()) thread_finished_ = true;
}

void ProgressWindow::hold_open() { held_open_ = true; }

void ProgressWindow::release_hold()
{
    held_open_ = false;
    close_when_free();
}

int ProgressWindow::current_value() const { return progress_bar->value(); }

void ProgressWindow::done(int result)
{
    if (!operation_running()) {
        QDialog::done(result);
        return;
    }
    // The worker may still be using the image handler: stay until its thread
    // has ended. Quitting the thread never interrupts a run in progress; it
    // only lets the thread end once the run has returned.
    if (!pending_result_) pending_result_ = result;
    cancel_button->setEnabled(false);
    if (worker_thread_) worker_thread_->quit();
}

void ProgressWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape || event->matches(QKeySequence::Cancel)) {
        if (cancel_button->isEnabled()) _on_cancel_clicked();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ProgressWindow::closeEvent(QCloseEvent* event)
{
    if (isVisible() && cancel_button->isEnabled()) _on_cancel_clicked();
    if (isVisible())
        event->ignore();
    else
        event->accept();
}

void ProgressWindow::_on_progress_update(double progress, const QString& message)
{
    // The bar paints itself at once when its value changes; the label would
    // wait for the event loop's paint, which an operation that keeps the GUI
    // thread busy (thousands of items made from the worker's records) puts
    // off to its end. So the label takes its text and paints it first, and
    // the bar never shows a step the label does not.
    if (message != operation_label->text()) {
        operation_label->setText(message);
        operation_label->repaint();
    }
    if (const auto value = bar_value(progress)) progress_bar->setValue(*value);
}

void ProgressWindow::_on_cancel_clicked()
{
    cancel_button->setEnabled(false);
    emit operation_cancelled();
    reject();
}

void ProgressWindow::_on_operation_failed(const QString& /*error_message*/) { reject(); }

bool ProgressWindow::operation_running() const { return (worker_thread_ && !thread_finished_) || held_open_; }

void ProgressWindow::on_thread_finished()
{
    thread_finished_ = true;
    close_when_free();
}

void ProgressWindow::close_when_free()
{
    if (operation_running()) return;
    if (const auto result = pending_result_) {
        pending_result_.reset();
        QDialog::done(*result);
    }
}
