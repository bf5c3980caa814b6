/*
 * A labelled text field that reports edits in one of two ways. By default each change restarts a
 * single-shot timer, and onChanged gets the text once typing has paused. After setCommitOnFinish,
 * an edit is also marked unfinished and handed to the commit callback when editing finishes. flush
 * delivers what still waits in either mode, and the destructor calls it.
 */
#include "gui/shell/settings/text_input_row.h"

#include "gui/shell/settings/settings_common.h"
#include "gui/widgets/theme.h"

#include <QAction>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

TextInputRow::TextInputRow(const QString &label, const QString &description, const QString &value,
                           bool password, std::function<void(const QString &)> onChanged,
                           QWidget *parent)
    : QWidget(parent)
    , m_field(new QLineEdit(this))
    , m_problem(new QLabel(this))
    , m_password(password)
    , m_onChanged(std::move(onChanged)) {
    setObjectName(password ? QStringLiteral("passwordRow") : QStringLiteral("textInputRow"));
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(kDebounceMs);
    connect(&m_debounce, &QTimer::timeout, this, [this] {
        if (m_onChanged)
            m_onChanged(m_field->text());
    });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(SettingsCommon::heading(label));
    // Set before textChanged is connected below, so the first value does not count as an edit.
    m_field->setText(value);
    m_field->setAccessibleName(label);
    column->addWidget(m_field);
    m_problem->setObjectName(QStringLiteral("settingsProblem"));
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(
        QStringLiteral("color: %1;").arg(Theme::instance()->colors().error.name()));
    m_problem->hide();
    column->addWidget(m_problem);
    column->addWidget(SettingsCommon::caption(description));

    if (password) {
        // Never offered to input methods or the clipboard history as plain text.
        m_field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText |
                                     Qt::ImhSensitiveData);
        m_toggle = m_field->addAction(QIcon(), QLineEdit::TrailingPosition);
        m_toggle->setObjectName(QStringLiteral("passwordVisibilityToggle"));
        connect(m_toggle, &QAction::triggered, this, &TextInputRow::togglePasswordVisibility);
        showVisibility();
    }
    connect(m_field, &QLineEdit::textChanged, this, [this] {
        if (m_commit)
            m_unfinished = true;
        m_debounce.start();
    });
    connect(m_field, &QLineEdit::editingFinished, this, [this] {
        if (m_commit)
            commit();
    });
}

// The callback returns true when it accepts the text. False leaves the edit unfinished.
void TextInputRow::setCommitOnFinish(std::function<bool(const QString &)> commit) {
    m_commit = std::move(commit);
}

// Needs m_commit, which both callers check. Without a new edit it does nothing, so finishing
// twice, by Return and then by leaving the field, commits an accepted text once. A refused text is
// offered again at the next finish or flush.
void TextInputRow::commit() {
    m_debounce.stop();
    if (!m_unfinished)
        return;
    m_unfinished = !m_commit(m_field->text());
}

// The field still exists here, as child widgets are deleted later, in QWidget's destructor. The
// callbacks must therefore stay usable until the row is gone.
TextInputRow::~TextInputRow() {
    flush();
}

// Only a password row creates m_toggle, which showVisibility uses without a check.
void TextInputRow::togglePasswordVisibility() {
    if (!m_password)
        return;
    m_visible = !m_visible;
    showVisibility();
}

void TextInputRow::showVisibility() {
    m_field->setEchoMode(m_visible ? QLineEdit::Normal : QLineEdit::Password);
    m_toggle->setIcon(QIcon(m_visible ? QStringLiteral(":/nimbara/settings/icons/eye.svg")
                                      : QStringLiteral(":/nimbara/settings/icons/eye_off.svg")));
    m_toggle->setProperty("showsOpenEye", m_visible);
}

bool TextInputRow::isEditing() const {
    return m_field->hasFocus() || hasPendingEdit();
}

void TextInputRow::flush() {
    if (m_commit) {
        commit();
        return;
    }
    // An idle timer means the last text was already reported, so it is not sent twice.
    if (!m_debounce.isActive())
        return;
    m_debounce.stop();
    if (m_onChanged)
        m_onChanged(m_field->text());
}

// Leaves the field alone while the user is in it or an edit waits, so typing is not overwritten.
// Signals are blocked so that the stored text is not reported back as an edit.
void TextInputRow::refill(const QString &stored) {
    if (isEditing() || m_field->text() == stored)
        return;
    const QSignalBlocker blocker(m_field);
    m_field->setText(stored);
}

void TextInputRow::setProblem(const QString &problem) {
    m_problem->setText(problem);
    m_problem->setVisible(!problem.isEmpty());
}

QString TextInputRow::problem() const {
    return m_problem->text();
}
