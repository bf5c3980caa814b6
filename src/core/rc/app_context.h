#pragma once

#include <QObject>
#include <QString>

// The caller context handed to operations the user started: through it an outcome reaches the
// call log and, where asked, the network-error dialog. A null context records nothing.
// One instance per process; the GUI connects its signals to the dialogs once the main page exists.
class AppContext : public QObject {
    Q_OBJECT
public:
    static AppContext *instance();

Q_SIGNALS:
    // A failed job start or command run wants the network-error dialog; the GUI decides
    // (through the user's setting) whether it opens.
    void networkErrorDialogRequested(const QString &message);
    // The server's file-handle limit was hit ("too many open files").
    void tooManyOpenFilesRequested();

private:
    explicit AppContext(QObject *parent = nullptr);
};
