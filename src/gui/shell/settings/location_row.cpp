/*
 * Builds a path row that reports edits through one callback. Typing restarts a single-shot timer,
 * and its timeout or an earlier flush reports the field's text; browse bypasses the timer and
 * reports directly. Values put in by code go in with the field's signals blocked, or before they
 * are connected, so they never start the timer. A running timer therefore means that typed text is
 * still unreported.
 */
#include "gui/shell/settings/location_row.h"

#include "core/l10n/app_localizations.h"
#include "gui/shell/settings/settings_common.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// One picker at a time for all location rows: a second click while one is open does nothing.
bool g_pickerOpen = false;

// Empty until setPicker fills it; browse then uses the system dialogs. The replacement applies to
// all rows.
LocationRow::Picker &pickerOverride() {
    static LocationRow::Picker picker;
    return picker;
}

// The dialogs return an empty string on cancel, which becomes nullopt here so that browse leaves
// the field alone.
std::optional<QString> systemPicker(QWidget *parent, LocationRow::PickerKind kind) {
    const QString chosen = kind == LocationRow::PickerKind::file
                               ? QFileDialog::getOpenFileName(parent)
                               : QFileDialog::getExistingDirectory(parent);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

} // namespace

void LocationRow::setPicker(Picker picker) {
    pickerOverride() = std::move(picker);
}

LocationRow::LocationRow(const QString &label, const QString &description, const QString &value,
                         PickerKind kind, bool enabled,
                         std::function<void(const QString &)> onChanged, QWidget *parent)
    : QWidget(parent)
    , m_label(label)
    , m_field(new QLineEdit(this))
    , m_kind(kind)
    , m_enabled(enabled)
    , m_onChanged(std::move(onChanged)) {
    setObjectName(QStringLiteral("locationRow"));
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(kDebounceMs);
    connect(&m_debounce, &QTimer::timeout, this, [this] {
        if (m_onChanged)
            m_onChanged(m_field->text());
    });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(SettingsCommon::heading(label + QLatin1Char(':')));

    auto *row = new QHBoxLayout();
    row->setSpacing(8);
    // Filled before textChanged is connected further down, so the starting value does not count as
    // an edit.
    m_field->setText(value);
    m_field->setAccessibleName(label);
    m_field->setClearButtonEnabled(false);
    row->addWidget(m_field, 10);
    // This area is added even when there is no button, so the field keeps its 10 to 1 share of the
    // width in rows without a picker.
    auto *browseArea = new QWidget(this);
    auto *browseLayout = new QHBoxLayout(browseArea);
    browseLayout->setContentsMargins(0, 0, 0, 0);
    if (kind != PickerKind::none) {
        m_browse = new QToolButton(browseArea);
        m_browse->setObjectName(QStringLiteral("browseButton"));
        m_browse->setIconSize(QSize(22, 22));
        // The folder mark in the text colour: it stays seen on the dark theme and after a
        // live switch.
        QPointer<QToolButton> browse(m_browse);
        const auto paint = [browse] {
            if (browse)
                browse->setIcon(ThemedIcon::tinted(ThemedIcon::icon(QStringLiteral("folder")),
                                                   Theme::instance()->colors().onSurface, 22,
                                                   browse->devicePixelRatioF()));
        };
        paint();
        // The button is the connection's context, so the repainting ends with it.
        connect(Theme::instance(), &Theme::changed, m_browse, paint);
        m_browse->setAutoRaise(true);
        m_browse->setToolTip(AppLocalizations::of().browse());
        m_browse->setAccessibleName(AppLocalizations::of().browse() + QLatin1Char(' ') + label);
        browseLayout->addWidget(m_browse, 0, Qt::AlignLeft);
        connect(m_browse, &QToolButton::clicked, this, &LocationRow::browse);
    }
    row->addWidget(browseArea, 1);
    column->addLayout(row);
    column->addWidget(SettingsCommon::caption(description));

    // Each change restarts the full wait: with keystrokes at 0 and 300 ms, the one report comes at
    // 800 ms.
    connect(m_field, &QLineEdit::textChanged, this, [this] { m_debounce.start(); });
    setRowEnabled(enabled);
}

LocationRow::~LocationRow() {
    // Runs while the field and the timer still exist; the child widgets are deleted only later, in
    // the base destructor.
    flush();
}

void LocationRow::setRowEnabled(bool enabled) {
    m_enabled = enabled;
    m_field->setEnabled(enabled);
    if (m_browse)
        m_browse->setEnabled(enabled);
}

bool LocationRow::isEditing() const {
    return m_field->hasFocus() || m_debounce.isActive();
}

void LocationRow::flush() {
    if (!m_debounce.isActive())
        return;
    // Stopped before reporting, so the same edit is not reported again by the timeout.
    m_debounce.stop();
    if (m_onChanged)
        m_onChanged(m_field->text());
}

void LocationRow::refill(const QString &stored) {
    // Replacing the text during an edit would discard what is being typed.
    if (isEditing() || m_field->text() == stored)
        return;
    const QSignalBlocker blocker(m_field);
    m_field->setText(stored);
}

void LocationRow::browse() {
    if (!m_enabled || m_kind == PickerKind::none || g_pickerOpen)
        return;
    g_pickerOpen = true;
    // The dialog runs its own event loop, in which this row can be destroyed; the guarded pointer
    // tells afterwards.
    QPointer<LocationRow> self(this);
    const Picker &picker = pickerOverride();
    const std::optional<QString> chosen =
        picker ? picker(this, m_kind) : systemPicker(this, m_kind);
    // Cleared before the check on the row: if it stayed set after the row was destroyed, no other
    // row could open a picker.
    g_pickerOpen = false;
    if (!self || !chosen)
        return;
    QString path = *chosen;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A timer left running from earlier typing would report the picked path a second time.
    m_debounce.stop();
    {
        // The picked path is reported below, at once; the field's change is not a second report.
        const QSignalBlocker blocker(m_field);
        m_field->setText(path);
    }
    if (m_onChanged)
        m_onChanged(path);
}
