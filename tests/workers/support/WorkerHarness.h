// Runs a worker on a thread of its own, as the commands do, and records what
// reaches the GUI thread from it, in the order of arrival.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QThread>

#include <stdexcept>

// Moves `worker` to a new thread, runs `run` there from the thread's start
// and returns once the thread has finished and every queued signal has been
// delivered. The worker comes back to the calling thread afterwards.
template <class Worker>
void run_on_thread(Worker& worker, void (Worker::*run)())
{
    QThread thread;
    QThread* const home = QThread::currentThread();
    worker.moveToThread(&thread);
    QObject::connect(
        &thread, &QThread::started, &worker,
        [&worker, run, home] {
            (worker.*run)();
            worker.moveToThread(home);
            QThread::currentThread()->quit();
        },
        Qt::DirectConnection);
    thread.start();
    QElapsedTimer clock;
    clock.start();
    while (!thread.wait(QDeadlineTimer(5))) {
        QCoreApplication::processEvents();
        if (clock.elapsed() > 60000) throw std::runtime_error("the worker did not finish within a minute");
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Lines of what arrived, on the GUI thread (queued connections).
class EventLog : public QObject {
public:
    QStringList lines;

    // Connects `signal` of `sender` so that each emission adds describe(args...).
    template <class Sender, class Signal, class Describe>
    void record(Sender* sender, Signal signal, Describe describe)
    {
        QObject::connect(sender, signal, this, [this, describe](auto... args) { lines << describe(args...); },
                         Qt::QueuedConnection);
    }
};

// "progress <percent> <text>", the percent in Qt's shortest decimal form.
inline QString progress_line(double percent, const QString& text)
{
    return QStringLiteral("progress ") + QString::number(percent) + QLatin1Char(' ') + text;
}
