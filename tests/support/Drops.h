// Local files dragged onto a view as the desktop drags them, for the tests
// of the views and of the commands.
#pragma once

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QStringList>
#include <QUrl>
#include <QWidget>

inline QMimeData* local_files(const QStringList& paths)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
}

// Drags local data onto a view's viewport as the desktop does: it enters,
// then moves or drops. True when the last event was accepted.
inline bool send_drag_enter(QWidget* viewport, const QPoint& pos, const QMimeData* data)
{
    QDragEnterEvent enter(pos, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QCoreApplication::sendEvent(viewport, &enter);
    return enter.isAccepted();
}

inline bool send_drag_move(QWidget* viewport, const QPoint& pos, const QMimeData* data)
{
    if (!send_drag_enter(viewport, pos, data)) return false;
    QDragMoveEvent move(pos, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    move.setAccepted(false);
    QCoreApplication::sendEvent(viewport, &move);
    return move.isAccepted();
}

inline bool send_drop(QWidget* viewport, const QPoint& pos, const QMimeData* data)
{
    if (!send_drag_enter(viewport, pos, data)) return false;
    QDropEvent drop(QPointF(pos), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(false);
    QCoreApplication::sendEvent(viewport, &drop);
    return drop.isAccepted();
}
