#pragma once

#include "core/db/mount.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

class CustomFilledButton;
class CustomIconButton;
class DialogOverlay;
class MountManagerRow;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

// The saved mounts of the selected connection with their status as the server sees it, and
// what can be done with each: mount, unmount, edit, open, delete; a new mount; unmount all.
// Every load reconciles the statuses with the server and rebuilds the tray menu.
class MountManagerDlg : public QWidget {
    Q_OBJECT
public:
    // Opens over context's window; a click outside dismisses it.
    static MountManagerDlg *show(QWidget *context);

    explicit MountManagerDlg(QWidget *parent = nullptr);
    ~MountManagerDlg() override;

    DialogOverlay *overlay() const;
    bool isLoading() const { return m_loading; }
    const QList<Mount> &mounts() const { return m_mounts; }
    QList<MountManagerRow *> rows() const;
    MountManagerRow *rowOf(qint64 id) const;
    QLabel *emptyLabel() const { return m_emptyLabel; }
    CustomFilledButton *newMountButton() const { return m_newMountButton; }
    CustomFilledButton *unmountAllButton() const { return m_unmountAllButton; }
    CustomFilledButton *closeButton() const { return m_closeButton; }
    CustomIconButton *refreshButton() const { return m_refreshButton; }

    QCoro::Task<void> loadList();
    QCoro::Task<void> mountRow(Mount mount);
    QCoro::Task<void> unmountRow(Mount mount);
    QCoro::Task<void> editRow(Mount mount);
    void openRow(const Mount &mount);
    QCoro::Task<void> deleteRow(Mount mount);
    QCoro::Task<void> newMount();
    QCoro::Task<void> unmountAll();
    void refresh();
    void close();

Q_SIGNALS:
    // The list was loaded (and shown).
    void listLoaded();
    void stateChanged();

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void retranslate();
    void rebuildRows();
    void alert(const QString &title, const QString &message);
    bool isOpen() const { return !m_closed; }

    QList<Mount> m_mounts;
    bool m_loading = true;
    bool m_closed = false;
    int m_loadGeneration = 0;

    QLabel *m_title = nullptr;
    CustomIconButton *m_refreshButton = nullptr;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_emptyLabel = nullptr;
    QWidget *m_rowsBox = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    CustomFilledButton *m_newMountButton = nullptr;
    CustomFilledButton *m_unmountAllButton = nullptr;
    CustomFilledButton *m_closeButton = nullptr;
};
