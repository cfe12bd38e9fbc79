// The main window: a QMainWindow built by the window form.
#pragma once

#include "ui/MainWindow.h"

#include <QMainWindow>

class MyMainWindow : public QMainWindow, public Ui_MainWindow {
    Q_OBJECT

public:
    explicit MyMainWindow(QWidget* parent = nullptr);
};
