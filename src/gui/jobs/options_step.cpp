/*
 * Builds a page of the job editor whose controls read and write one shared draft. The constructor
 * lays out its rows through two helpers, each given a pointer to the draft member its row edits.
 * From then on typing, the arrow buttons and the check boxes write straight into the draft, with
 * no separate apply step. Data goes the other way in refresh(), which copies the draft into the
 * controls and has to run again after code outside this page changes the draft.
 */
#include "gui/jobs/options_step.h"

#include "core/l10n/app_localizations.h"
#include "gui/jobs/job_hint_style.h"
#include "gui/widgets/localized_tool_tip.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLabel *optionsSectionTitle(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text + QStringLiteral(":"), parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel *optionsHint(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    styleAsJobHint(label);
    return label;
}

} // namespace

// The draft is pointed to, not owned: the handlers made here write through it, so it has to
// outlive this widget.
OptionsStep::OptionsStep(JobDraft *draft, QWidget *parent)
    : QWidget(parent)
    , m_draft(draft) {
    const auto t = AppLocalizations::of();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(6);
    layout->addWidget(optionsSectionTitle(t.performance(), this));
    m_transfers = addNumberRow(layout, t.advancedSettings1Title(), t.advancedSettings1Subtitle(),
                               &JobDraft::transfersText, QStringLiteral("jobTransfers"));
    m_streams = addNumberRow(layout, t.advancedSettings2Title(), t.advancedSettings2Subtitle(),
                             &JobDraft::multiThreadStreamsText, QStringLiteral("jobStreams"));
    m_checkers = addNumberRow(layout, t.advancedSettings3Title(), t.advancedSettings3Subtitle(),
                              &JobDraft::checkersText, QStringLiteral("jobCheckers"));
    layout->addSpacing(10);
    layout->addWidget(optionsSectionTitle(t.safetyAndIntegrity(), this));
    // Resync and force pass a place for their container widget, which refresh() uses to show or
    // hide the whole row; the checksum row passes nullptr and stays visible.
    m_resync = addCheckRow(layout, t.resyncToVerifyPathsAreValid(), t.resyncSubTitle(),
                           &JobOptions::resyncEnabled, QStringLiteral("jobResync"), &m_resyncRow);
    m_checksum = addCheckRow(layout, t.enableChecksumToCompareFiles(),
                             t.checkForFileChangesWithSizeAndChecksumIfAvailable(),
                             &JobOptions::checkSumEnabled, QStringLiteral("jobChecksum"), nullptr);
    m_force = addCheckRow(layout, t.forceSync(), t.forceSyncSubTitle(), &JobOptions::forceSync,
                          QStringLiteral("jobForceSync"), &m_forceRow);
    layout->addSpacing(10);
    layout->addWidget(optionsSectionTitle(t.errorControl(), this));
    m_retries = addNumberRow(layout, t.advancedSettings4Title(), t.advancedSettings4Subtitle(),
                             &JobDraft::retriesText, QStringLiteral("jobRetries"));
    auto *restore = new QPushButton(t.restoreDefault(), this);
    restore->setObjectName(QStringLiteral("jobRestoreDefault"));
    restore->setCursor(Qt::PointingHandCursor);
    connect(restore, &QPushButton::clicked, this, &OptionsStep::restoreDefaults);
    // Above the fields it resets, so it is in view without scrolling to the end of the page.
    layout->insertWidget(0, restore, 0, Qt::AlignRight);
    layout->addStretch();
    // Has to come after the rows: it dereferences the controls and the two row containers, which
    // are null until the calls above have made them.
    refresh();
}

QString OptionsStep::stepped(const QString &text, int delta) {
    // At most 17 digits keep the value far below the limit of a 64-bit integer, so neither the
    // parse nor the step can overflow. 99999999999999999 still steps up, but the 18-digit result
    // no longer matches and stays put.
    static const QRegularExpression integer(QStringLiteral(R"(^\s*[+-]?\d{1,17}\s*$)"));
    if (!integer.match(text).hasMatch())
        return text;
    // With a delta of 1, " 7 " becomes "8" and "-1" becomes "0"; an empty text or "1.5" was
    // already returned unchanged.
    return QString::number(text.trimmed().toLongLong() + delta);
}

QLineEdit *OptionsStep::addNumberRow(QVBoxLayout *layout, const QString &title, const QString &hint,
                                     QString JobDraft::*text, const QString &name) {
    auto *row = new QHBoxLayout();
    auto *label = new QLabel(title, this);
    label->setWordWrap(true);
    row->addWidget(label, 3);
    auto *field = new QLineEdit(this);
    field->setObjectName(name);
    field->setFixedWidth(90);
    // Only a hint to on-screen keyboards: other characters can still be typed, so the draft keeps
    // the raw text and stepped() has to cope with it.
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    // textEdited fires for the user's typing but not for setText(), so refresh() does not echo
    // back into the draft. For the same reason the arrows below have to store their result
    // themselves.
    connect(field, &QLineEdit::textEdited, this,
            [this, text](const QString &value) { m_draft->*text = value; });
    row->addWidget(field);
    auto *arrows = new QVBoxLayout();
    arrows->setSpacing(0);
    // Up is made first, so it ends up above Down in the vertical layout.
    for (const int delta : {1, -1}) {
        auto *arrow = new QToolButton(this);
        arrow->setObjectName(name + (delta > 0 ? QStringLiteral("Up") : QStringLiteral("Down")));
        arrow->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
        arrow->setFixedSize(25, 16);
        arrow->setAutoRaise(true);
        if (delta > 0)
            setLocalizedToolTip(arrow, [] { return AppLocalizations::of().increaseValue(); });
        else
            setLocalizedToolTip(arrow, [] { return AppLocalizations::of().decreaseValue(); });
        connect(arrow, &QToolButton::clicked, this, [this, field, text, delta] {
            m_draft->*text = stepped(m_draft->*text, delta);
            field->setText(m_draft->*text);
        });
        arrows->addWidget(arrow);
    }
    row->addLayout(arrows);
    layout->addLayout(row);
    layout->addWidget(optionsHint(hint, this));
    return field;
}

QCheckBox *OptionsStep::addCheckRow(QVBoxLayout *layout, const QString &title, const QString &hint,
                                    bool JobOptions::*flag, const QString &name, QWidget **rowOut) {
    // Title, box and hint share one container, so hiding it removes the whole row instead of
    // leaving a stray hint behind.
    auto *block = new QWidget(this);
    auto *blockLayout = new QVBoxLayout(block);
    blockLayout->setContentsMargins(0, 0, 0, 0);
    blockLayout->setSpacing(2);
    auto *row = new QHBoxLayout();
    row->addWidget(new QLabel(title, block), 1);
    auto *box = new QCheckBox(block);
    box->setObjectName(name);
    // Unlike textEdited, toggled also fires when code changes the box; during refresh() this
    // merely stores the value that was just read from the draft.
    connect(box, &QCheckBox::toggled, this, [this, flag](bool on) { m_draft->options.*flag = on; });
    row->addWidget(box);
    blockLayout->addLayout(row);
    blockLayout->addWidget(optionsHint(hint, block));
    layout->addWidget(block);
    if (rowOut)
        *rowOut = block;
    return box;
}

void OptionsStep::refresh() {
    m_transfers->setText(m_draft->transfersText);
    m_streams->setText(m_draft->multiThreadStreamsText);
    m_checkers->setText(m_draft->checkersText);
    m_retries->setText(m_draft->retriesText);
    m_resync->setChecked(m_draft->options.resyncEnabled);
    m_checksum->setChecked(m_draft->options.checkSumEnabled);
    m_force->setChecked(m_draft->options.forceSync);
    // The two-way switches follow the direction, not the job type.
    const bool twoWay = m_draft->options.syncDirection == 1;
    // Hiding a row leaves its flag in the draft as it was, so the choice is still there when the
    // direction changes back.
    m_resyncRow->setVisible(twoWay);
    m_forceRow->setVisible(twoWay);
}

// Changes the draft first and lets refresh() carry the values to the controls. The resync and
// force flags are left alone.
void OptionsStep::restoreDefaults() {
    m_draft->transfersText = QStringLiteral("4");
    m_draft->multiThreadStreamsText = QStringLiteral("4");
    m_draft->checkersText = QStringLiteral("8");
    m_draft->retriesText = QStringLiteral("3");
    m_draft->options.checkSumEnabled = false;
    refresh();
}
