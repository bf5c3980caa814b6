#pragma once

#include "core/remotes/nas/synology_device.h"
#include "gui/remotes/remote_dialog_frame.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

class CustomIconButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QPushButton;

// The NAS devices found on the local network: the user picks one, may correct its DSM port or
// open its DSM page, chooses how the new remote reaches it, and may switch the search at
// start-up off. Only the device's own address is shown; nothing is sent to it from here.
class SynologyNASDetectionDialog : public RemoteDialogFrame {
    Q_OBJECT
public:
    static const QStringList &connectionMethods();

    // Opens over context's window; a click outside does not close it.
    static SynologyNASDetectionDialog *open(QWidget *context,
                                            const QList<SynologyDevicePtr> &devices);

    SynologyNASDetectionDialog(const QList<SynologyDevicePtr> &devices, bool disableAutoDetection,
                               QWidget *parent = nullptr);

    const QList<SynologyDevicePtr> &devices() const { return m_devices; }
    int selectedRow() const { return m_selectedRow; }
    QString connectionMethod() const { return m_connectionMethod; }
    bool disableAutoDetection() const { return m_disableAutoDetection; }
    bool isRescanning() const { return m_rescanning; }

    void selectRow(int row);
    void setConnectionMethod(const QString &method);
    void setDisableAutoDetection(bool disable);
    // The rescan button: empties the list, runs a discovery and shows what it found.
    QCoro::Task<void> rescan();
    // Closes with the result (device, method, opt-out).
    void connectWithNimbara();
    void openDsm(int row);

    QSize sizeHint() const override;

Q_SIGNALS:
    void rowsChanged();

private:
    void buildUi();
    void rebuildRows();
    void updateConnectEnabled();

    QList<SynologyDevicePtr> m_devices;
    int m_selectedRow = -1;
    QString m_connectionMethod;
    bool m_disableAutoDetection = false;
    bool m_rescanning = false;

    CustomIconButton *m_rescanButton = nullptr;
    QWidget *m_table = nullptr;
    QGridLayout *m_tableLayout = nullptr;
    QButtonGroup *m_radios = nullptr;
    QComboBox *m_methods = nullptr;
    QPushButton *m_connect = nullptr;
    QCheckBox *m_optOut = nullptr;
};
