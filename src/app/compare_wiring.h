#pragma once

#include <QString>

class QWidget;

// Opens the compare window over host's window with the two sides given; empty sides take the
// current folders of the first and second explorer panels (the first for both with one panel).
void openCompare(QWidget *host, QString leftRemote = QString(), QString leftPath = QString(),
                 QString rightRemote = QString(), QString rightPath = QString());
