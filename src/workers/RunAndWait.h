// Runs a worker's run operation on a thread of its own, as the commands do,
// and waits for it in a local event loop, so that its queued signals reach
// receivers on the calling thread in the order of emission. For callers
// without a progress window: the headless driver and the tests.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QThread>

// Moves `worker` to a new thread, enters `run` from the thread's start and
// returns once the thread has finished and every signal the worker sent has
// been delivered. The worker is back on the calling thread afterwards.
template <class Worker>
void run_and_wait(Worker& worker, void (Worker::*run)())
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
    QEventLoop loop;
    QObject::connect(&thread, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread.start();
    loop.exec();
    thread.wait();
    QCoreApplication::sendPostedEvents();
}
