/*
 * Runs a SaveWorker to its end for a caller without a window and gathers its signals into one
 * SaveOutcome. The connections are made before the run starts, and their slots fill the outcome on
 * the calling thread while run_and_wait() spins its event loop. The two other functions prepare
 * the save's tree settings and format a progress report as text.
 */
#include "workers/SaveRun.h"

#include <QStringList>

#include "workers/ProgressValue.h"
#include "workers/RunAndWait.h"
#include "iso/ISOHandler.h"
#include "workers/SaveWorker.h"

SaveOutcome run_save_and_wait(std::shared_ptr<ISOHandler> iso_handler, SaveInfo save_info,
                              const std::function<void(double, const QString&)>& progress)
{
    SaveWorker worker(std::move(iso_handler), std::move(save_info));
    SaveOutcome outcome;
    QObject receiver;  // lives on this thread: the worker's signals arrive queued
    if (progress) QObject::connect(&worker, &SaveWorker::progress_updated, &receiver, progress);
    QObject::connect(&worker, &SaveWorker::save_completed, &receiver, [&] { outcome.completed = true; });
    QObject::connect(&worker, &SaveWorker::save_error, &receiver, [&](const QString& text) { outcome.error = text; });
    QObject::connect(&worker, &SaveWorker::save_warning, &receiver,
                     [&](const QString& text) { outcome.warning = text; });
    QObject::connect(&worker, &SaveWorker::reopen_iso, &receiver, [&](const QString& path) {
        // An exception must not travel through Qt's event delivery, so its message is kept
        // instead. The save still counts as completed, because the image is already written.
        try {
            worker.iso_handler->open_iso(path);
        } catch (const std::exception& e) {
            outcome.reopen_error = QString::fromUtf8(e.what());
        }
    });
    // Queued signals are delivered before this returns, so the outcome is final in the next line.
    run_and_wait(worker, &SaveWorker::save);
    return outcome;
}

void choose_trees(SaveInfo& save_info, bool joliet, bool rock_ridge, bool udf)
{
    save_info.has_joliet = joliet;
    save_info.has_rr = rock_ridge;
    save_info.has_udf = udf;
    // The assignment drops formats set earlier, so a repeated call does not pile them up.
    save_info.formats = {ISOType::ISO9660};
    if (joliet) save_info.formats << ISOType::JOLIET;
    if (rock_ridge) save_info.formats << ISOType::ROCK_RIDGE;
    if (udf) save_info.formats << ISOType::UDF;
    save_info.iso_info.has_iso9660 = true;
    save_info.iso_info.has_joliet = joliet;
    save_info.iso_info.has_rock_ridge = rock_ridge;
    save_info.iso_info.has_udf = udf;
}

QString progress_report_line(double percent, const QString& text)
{
    const auto value = progress_bar_value(percent);
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) line = line.trimmed();
    // With a bar value of 42, "Creating\nWriting" becomes "42% Creating | Writing".
    return (value ? QString::number(*value) + QLatin1Char('%') : QStringLiteral("--")) + QLatin1Char(' ') +
           lines.join(QStringLiteral(" | "));
}
