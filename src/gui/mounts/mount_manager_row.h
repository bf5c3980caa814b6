#pragma once

#include "core/db/mount.h"

#include <QWidget>

class CustomIconButton;
class QLabel;

// One saved mount in the mount manager: its remote's picture, "remote:path -> mount point", its
// status in its colour, and the buttons Mount or Unmount, Edit, Open and Delete.
class MountManagerRow : public QWidget {
    Q_OBJECT
public:
    explicit MountManagerRow(const Mount &mount, QWidget *parent = nullptr);

    const Mount &mount() const { return m_mount; }
    bool isMounted() const;
    // "gdrive:/films -> X:", "gdrive -> X:".
    static QString titleOf(const Mount &mount);
    // The status word as shown: "mounted", "unmounted", "error" or "configured" in the interface
    // language.
    static QString statusText(const QString &status);
    QString title() const;
    QString subtitle() const;
    QColor statusColor() const;

    CustomIconButton *mountButton() const { return m_mountButton; }
    CustomIconButton *unmountButton() const { return m_unmountButton; }
    CustomIconButton *editButton() const { return m_editButton; }
    CustomIconButton *openButton() const { return m_openButton; }
    CustomIconButton *deleteButton() const { return m_deleteButton; }

Q_SIGNALS:
    void mountRequested(const Mount &mount);
    void unmountRequested(const Mount &mount);
    void editRequested(const Mount &mount);
    void openRequested(const Mount &mount);
    void deleteRequested(const Mount &mount);

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void applyColors();

    Mount m_mount;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    CustomIconButton *m_mountButton = nullptr;
    CustomIconButton *m_unmountButton = nullptr;
    CustomIconButton *m_editButton = nullptr;
    CustomIconButton *m_openButton = nullptr;
    CustomIconButton *m_deleteButton = nullptr;
};
