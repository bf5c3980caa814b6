/*
 * Shows found NAS devices as rows of a table and hands the chosen one back to whoever opened the
 * dialog. open() wraps the dialog in an overlay; the constructor builds the fixed parts once with
 * buildUi() and then fills the table with rebuildRows(), which runs again after a rescan. The
 * device list, the selected row, the radio button ids and the grid rows share one index, so the
 * list and the rows must change together. Edits to a port go straight into the shared device
 * object, while the other choices stay in members until connectWithNimbara() closes the overlay
 * with them as its result.
 */
#include "gui/remotes/synology_nas_detection_dialog.h"

#include "core/remotes/nas/synology_discovery_service.h"
#include "core/settings/settings_controller.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/remotes/remote_dialogs.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_icon_button.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/form_combo_box.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"
#include "gui/widgets/toast.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// A label that toggles a check box when tapped.
class ToggleLabel : public QLabel {
public:
    // The box is borrowed, not owned: label and box sit in the same footer and must live equally
    // long.
    ToggleLabel(const QString &text, QCheckBox *box)
        : QLabel(text)
        , m_box(box) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Toggling the box itself makes its toggled signal fire, so a click on the text updates
    // m_disableAutoDetection just as a click on the box does.
    void mousePressEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton)
            m_box->toggle();
    }

private:
    QCheckBox *m_box;
};

QLabel *cell(const QString &text, bool bold = false) {
    auto *label = new QLabel(text);
    // Names and addresses come from discovered devices, so markup in them is shown as typed and
    // not rendered.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

QPixmap nasIcon(qreal dpr) {
    const QIcon icon(QStringLiteral(":/nimbara/remotes/icons/nas.svg"));
    return ThemedIcon::tinted(icon, Theme::instance()->colors().primary, 40, dpr);
}

} // namespace

const QStringList &SynologyNASDetectionDialog::connectionMethods() {
    static const QStringList methods{QStringLiteral("WebDAV"), QStringLiteral("SMB"),
                                     QStringLiteral("FTP"), QStringLiteral("SFTP")};
    return methods;
}

// Returns null when the context has no host to open over, so callers must check the pointer before
// using it.
SynologyNASDetectionDialog *
SynologyNASDetectionDialog::open(QWidget *context, const QList<SynologyDevicePtr> &devices) {
    QWidget *host = DialogHost::hostFor(context);
    if (!host)
        return nullptr;
    // The setting says "detect" while the check box says "disable", hence the negation.
    const bool optOut = !SettingsController::instance()->state().autoDetectSynologyNAS;
    auto *dialog = new SynologyNASDetectionDialog(devices, optOut);
    // 80 % of the window, at most 900 pixels, 40 pixels free at each side.
    const int width = host->window()->width();
    // A 1000-pixel window gives 800 and a 1200-pixel one is capped at 900. Below 400 pixels the
    // floor of 320 wins over the other limits, so a 360-pixel window keeps just 20 pixels free at
    // each side.
    dialog->setFixedWidth(qMax(320, qMin(qMin(900, width * 8 / 10), width - 80)));
    auto *layer = new DialogOverlay(dialog, false);
    layer->open(host);
    return dialog;
}

SynologyNASDetectionDialog::SynologyNASDetectionDialog(const QList<SynologyDevicePtr> &devices,
                                                       bool disableAutoDetection, QWidget *parent)
    : RemoteDialogFrame(parent)
    , m_devices(devices)
    , m_connectionMethod(connectionMethods().first())
    , m_disableAutoDetection(disableAutoDetection) {
    // An empty list becomes one placeholder device, so the table has a row and the selected row 0
    // is a valid index.
    if (m_devices.isEmpty())
        m_devices = {std::make_shared<SynologyDevice>(SynologyDevice::placeholder())};
    m_selectedRow = 0;
    // The order matters: rebuildRows() uses the table layout, button group, rescan button and
    // connect button that buildUi() creates.
    buildUi();
    rebuildRows();
}

QSize SynologyNASDetectionDialog::sizeHint() const {
    return QSize(900, QWidget::sizeHint().height());
}

void SynologyNASDetectionDialog::buildUi() {
    setObjectName(QStringLiteral("synologyNasDialog"));
    QVBoxLayout *root = buildFrame(14, 12);
    QHBoxLayout *header = this->header();
    auto *icon = new QLabel;
    icon->setPixmap(nasIcon(devicePixelRatioF()));
    icon->setFixedSize(40, 40);
    header->addWidget(icon);
    header->addWidget(CustomDialog::makeTitleLabel(QStringLiteral("Synology NAS Detected")), 1);
    // The task that rescan() returns is dropped here. A QCoro task starts at once and runs on
    // without its handle, so the scan still finishes.
    m_rescanButton = new CustomIconButton(
        false, [this] { rescan(); }, ThemedIcon::icon(QStringLiteral("refresh")));
    m_rescanButton->setObjectName(QStringLiteral("rescanButton"));
    m_rescanButton->setToolTip(QStringLiteral("Rescan for NAS devices"));
    header->addWidget(m_rescanButton);
    addCloseButton();

    auto *intro = new QLabel(QStringLiteral(
        "The following Synology NAS devices have been detected on your local network. Select one "
        "to connect with Nimbara."));
    intro->setWordWrap(true);
    root->addWidget(intro);

    m_table = new QWidget;
    m_table->setObjectName(QStringLiteral("nasDeviceTable"));
    m_tableLayout = new QGridLayout(m_table);
    m_tableLayout->setContentsMargins(0, 0, 0, 0);
    m_tableLayout->setHorizontalSpacing(8);
    m_tableLayout->setVerticalSpacing(6);
    // The radio and link columns keep a minimum width and take no spare room; the four between
    // share it 2:2:2:1, the port getting the smallest part.
    m_tableLayout->setColumnMinimumWidth(0, 60);
    m_tableLayout->setColumnMinimumWidth(5, 120);
    const int stretches[] = {0, 2, 2, 2, 1, 0};
    for (int column = 0; column < 6; ++column)
        m_tableLayout->setColumnStretch(column, stretches[column]);
    root->addWidget(m_table);
    m_radios = new QButtonGroup(this);
    // idClicked reports clicks by the user, not setChecked(), so selectRow() can check a button
    // without calling itself again. The id is the device's index.
    connect(m_radios, &QButtonGroup::idClicked, this, [this](int row) { selectRow(row); });

    auto *connectRow = new QHBoxLayout;
    connectRow->addStretch(1);
    connectRow->addWidget(new QLabel(QStringLiteral("Connection Method:")));
    m_methods = new FormComboBox;
    m_methods->setObjectName(QStringLiteral("connectionMethod"));
    m_methods->addItems(connectionMethods());
    // Connected after the items are added, so the box's initial choice is not reported. The
    // constructor has already set m_connectionMethod to that same first entry.
    connect(m_methods, &QComboBox::currentTextChanged, this,
            [this](const QString &method) { m_connectionMethod = method; });
    connectRow->addWidget(m_methods);
    m_connect = new QPushButton(QStringLiteral("Connect with Nimbara"));
    m_connect->setObjectName(QStringLiteral("connectWithNimbara"));
    m_connect->setDefault(true);
    connect(m_connect, &QPushButton::clicked, this,
            &SynologyNASDetectionDialog::connectWithNimbara);
    connectRow->addWidget(m_connect);
    root->addLayout(connectRow);

    auto *footer = new QHBoxLayout;
    m_optOut = new QCheckBox;
    m_optOut->setObjectName(QStringLiteral("disableAutoDetection"));
    m_optOut->setChecked(m_disableAutoDetection);
    connect(m_optOut, &QCheckBox::toggled, this,
            [this](bool checked) { m_disableAutoDetection = checked; });
    footer->addWidget(m_optOut);
    footer->addWidget(new ToggleLabel(
        QStringLiteral("Disable auto-detection of Synology NAS on Nimbara startup"), m_optOut));
    footer->addStretch(1);
    root->addLayout(footer);
    connect(Theme::instance(), &Theme::changed, this, [this] { update(); });
}

// Throws away the whole grid, headings included, and builds it anew from m_devices and
// m_selectedRow. Callers set both beforehand.
void SynologyNASDetectionDialog::rebuildRows() {
    // buttons() returns a copy of the list, so buttons can be removed while looping. Emptying the
    // group frees the ids for the new rows.
    for (QAbstractButton *button : m_radios->buttons())
        m_radios->removeButton(button);
    // takeAt() hands over the layout item but does not delete the widget it holds, so each needs
    // its own delete; otherwise old cells would stay on the table.
    while (QLayoutItem *item = m_tableLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QStringList headings{QStringLiteral("Select"),     QStringLiteral("Name"),
                               QStringLiteral("IP Address"), QStringLiteral("MAC Address"),
                               QStringLiteral("DSM Port"),   QStringLiteral("DSM Link")};
    for (int column = 0; column < headings.size(); ++column)
        m_tableLayout->addWidget(cell(headings.at(column), true), 0, column);
    for (int row = 0; row < m_devices.size(); ++row) {
        const SynologyDevicePtr device = m_devices.at(row);
        auto *radio = new QRadioButton;
        radio->setObjectName(QStringLiteral("nasRow_%1").arg(row));
        radio->setChecked(row == m_selectedRow);
        // The id is the index in m_devices, while the grid row is one higher because of the
        // headings: device 0 has id 0 and sits in grid row 1.
        m_radios->addButton(radio, row);
        m_tableLayout->addWidget(radio, row + 1, 0, Qt::AlignCenter);
        m_tableLayout->addWidget(cell(device->name), row + 1, 1);
        m_tableLayout->addWidget(cell(device->ipAddress), row + 1, 2);
        m_tableLayout->addWidget(cell(device->macAddress), row + 1, 3);
        auto *port = new QLineEdit(QString::number(device->port));
        port->setObjectName(QStringLiteral("nasPort_%1").arg(row));
        port->setAlignment(Qt::AlignCenter);
        port->setValidator(new QIntValidator(1, 65535, port));
        // The port is stored at each keystroke, so Connect needs no extra step to pick it up. The
        // range is checked again because the validator lets unfinished input through: 70000 has as
        // many digits as 65535 and can be typed, but is not stored. An emptied field keeps the
        // last good port. The captured shared pointer keeps the device alive even after m_devices
        // is replaced.
        connect(port, &QLineEdit::textEdited, this, [device](const QString &text) {
            bool ok = false;
            const int value = text.toInt(&ok);
            if (ok && value > 0 && value <= 65535)
                device->port = value;
        });
        // Writes the stored number back when editing ends, so an entry such as 05001 becomes 5001.
        connect(port, &QLineEdit::editingFinished, port,
                [port, device] { port->setText(QString::number(device->port)); });
        m_tableLayout->addWidget(port, row + 1, 4);
        auto *open = new QPushButton(QStringLiteral("Open DSM"));
        open->setObjectName(QStringLiteral("openDsm_%1").arg(row));
        open->setFlat(true);
        open->setCursor(Qt::PointingHandCursor);
        QFont link = open->font();
        link.setUnderline(true);
        open->setFont(link);
        // Capturing the index works because these buttons are replaced whenever the list is.
        connect(open, &QPushButton::clicked, this, [this, row] { openDsm(row); });
        m_tableLayout->addWidget(open, row + 1, 5, Qt::AlignCenter);
    }
    // rescan() clears m_rescanning before it calls this method, so this line is what enables the
    // button again.
    m_rescanButton->setDisabled(m_rescanning);
    updateConnectEnabled();
    Q_EMIT rowsChanged();
}

void SynologyNASDetectionDialog::updateConnectEnabled() {
    m_connect->setEnabled(m_selectedRow >= 0 && m_selectedRow < m_devices.size());
}

// Takes any number without a check: one outside the list checks no button and disables Connect,
// and connectWithNimbara() tests the range once more.
void SynologyNASDetectionDialog::selectRow(int row) {
    m_selectedRow = row;
    if (QAbstractButton *button = m_radios->button(row))
        button->setChecked(true);
    updateConnectEnabled();
}

void SynologyNASDetectionDialog::setConnectionMethod(const QString &method) {
    m_methods->setCurrentText(method);
    // Read back from the box, so the member matches what is shown even if the box did not take the
    // text.
    m_connectionMethod = m_methods->currentText();
}

void SynologyNASDetectionDialog::setDisableAutoDetection(bool disable) {
    // The member follows through the toggled signal. If the box already has this state no signal
    // comes, and the member is right already.
    m_optOut->setChecked(disable);
}

QCoro::Task<void> SynologyNASDetectionDialog::rescan() {
    // One scan at a time: a call during a running scan returns without doing anything.
    if (m_rescanning)
        co_return;
    // The dialog can be destroyed while the scan is awaited, so no member may be touched
    // afterwards until this pointer has been tested.
    QPointer<SynologyNASDetectionDialog> self(this);
    m_rescanning = true;
    m_rescanButton->setDisabled(true);
    SynologyDiscoveryService *service = SynologyDiscoveryService::instance();
    // Drops the service's earlier finds so that devices no longer present do not come back. The
    // table keeps its old rows until the scan is done.
    service->clearDiscoveredDevices();
    auto run = service->startDiscovery();
    co_await std::move(run);
    if (!self)
        co_return;
    m_devices = service->discoveredDevices();
    if (m_devices.isEmpty())
        m_devices = {std::make_shared<SynologyDevice>(SynologyDevice::placeholder())};
    // The new list may be shorter or in another order, so the old index means nothing and the
    // selection goes back to the first row.
    m_selectedRow = 0;
    m_rescanning = false;
    rebuildRows();
}

void SynologyNASDetectionDialog::connectWithNimbara() {
    if (m_selectedRow < 0 || m_selectedRow >= m_devices.size())
        return;
    NasOfferResult result;
    // This is the shared device object, so it carries the port as the user corrected it.
    result.device = m_devices.at(m_selectedRow);
    result.connectionMethod = m_connectionMethod;
    // The opt-out is not saved here; it travels in the result for the receiver to act on.
    result.disableAutoDetection = m_disableAutoDetection;
    if (DialogOverlay *layer = overlay())
        layer->close(QVariant::fromValue(result));
}

void SynologyNASDetectionDialog::openDsm(int row) {
    if (row < 0 || row >= m_devices.size())
        return;
    const SynologyDevicePtr device = m_devices.at(row);
    const QUrl address(device->dsmAddress(), QUrl::StrictMode);
    // The system is asked to open the address only if it parses strictly, uses https and names a
    // host. An http address therefore goes straight to the message, as does a launch that fails.
    const bool web = address.isValid() && address.scheme() == QLatin1String("https") &&
                     !address.host().isEmpty();
    if (!web || !launchUrl(address))
        Toast::show(this, QStringLiteral("Could not launch ") + device->url);
}
