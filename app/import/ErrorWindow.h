#pragma once
// The "Error" window the import shows: one centred text, no button, open
// until the user closes it while the program goes on.

#include <QString>

class QWidget;

QWidget* showErrorWindow(const QString& text);
