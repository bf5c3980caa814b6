#pragma once

#include <QString>

class QWidget;

// The compare window's place in the program: the copies and deletions it starts report their
// failures on its rows, so the file operations' shared failure dialog leaves them out. Called
// from installAppWiring().
void installCompareWiring();

// Opens the compare window over host's window with the two sides given; empty sides take the
// current folders of the first and second explorer panels (the first for both with one panel).
void openCompare(QWidget *host, QString leftRemote = QString(), QString leftPath = QString(),
                 QString rightRemote = QString(), QString rightPath = QString());
