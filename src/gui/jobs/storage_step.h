#pragma once

#include "core/jobs/job_draft.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class JobRemoteRow;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The editor's first step: the job's name, where it reads from and writes to (with any extra
// destinations), the job type, the sync direction and the empty-folders switch, and a notice of
// what the chosen kind of job does to the destination.
class StorageStep : public QWidget {
    Q_OBJECT
public:
    StorageStep(JobDraft *draft, QWidget *parent = nullptr);

    // Shows the draft as it is now.
    void refresh();

    QLineEdit *nameField() const { return m_name; }
    QPushButton *swapButton() const { return m_swap; }
    QPushButton *addDestinationButton() const { return m_addDestination; }
    QLabel *noticeLabel() const { return m_notice; }
    QList<JobRemoteRow *> extraRows() const { return m_extraRows; }

    // What the buttons do (the picker's answer given).
    void swapSourceAndDestination();
    void applyPickedSource(const std::optional<QString> &remote, const QString &path);
    void applyPickedDestination(const std::optional<QString> &remote, const QString &path);
    // Replaces the first extra destination equal to (oldRemote, oldPath).
    void applyPickedExtra(const QString &oldRemote, const QString &oldPath, const QString &remote,
                          const QString &path);
    void addExtraDestination(const QString &remote, const QString &path);
    void removeExtraDestination(int index);

Q_SIGNALS:
    // The job type or another value the frame shows changed.
    void changed();

private:
    enum class Place { source, destination, extra };
    QCoro::Task<> pickFolder(Place place, int extraIndex);
    QCoro::Task<> pickNewDestination();
    void rebuildExtraRows();

    JobDraft *m_draft;
    QWidget *m_nameBlock = nullptr;
    QLineEdit *m_name = nullptr;
    JobRemoteRow *m_source = nullptr;
    JobRemoteRow *m_destination = nullptr;
    QPushButton *m_swap = nullptr;
    QVBoxLayout *m_extraLayout = nullptr;
    QList<JobRemoteRow *> m_extraRows;
    QPushButton *m_addDestination = nullptr;
    QButtonGroup *m_type = nullptr;
    QWidget *m_directionBlock = nullptr;
    QButtonGroup *m_direction = nullptr;
    QCheckBox *m_createEmptyDir = nullptr;
    QLabel *m_notice = nullptr;
    QLabel *m_allowed = nullptr;
};
