/*
 * Builds a checkbox row whose free area works like the box itself. Each route to a new value, a
 * click on the box or on the row, ends in the box's toggled signal, which is the one place that
 * calls the callback. The box holds the state, with no second copy in the tile.
 */
#include "gui/shell/settings/dense_checkbox_tile.h"

#include "gui/shell/settings/settings_common.h"
#include "gui/widgets/theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

DenseCheckboxTile::DenseCheckboxTile(const QString &title, const QString &subtitle, bool value,
                                     std::function<void(bool)> onChanged, QWidget *parent)
    : QWidget(parent)
    , m_box(new QCheckBox(this))
    , m_title(new QLabel(title, this))
    , m_onChanged(std::move(onChanged)) {
    setObjectName(QStringLiteral("denseCheckboxTile"));
    setCursor(Qt::PointingHandCursor);
    // Set before toggled is connected below, so the initial value is not reported as a change.
    m_box->setChecked(value);
    m_box->setAccessibleName(title);
    m_title->setFont(Theme::instance()->data().text.titleMedium);
    m_title->setWordWrap(true);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(10);
    row->addWidget(m_box, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(0);
    texts->addWidget(m_title);
    if (!subtitle.isEmpty())
        texts->addWidget(SettingsCommon::caption(subtitle));
    row->addLayout(texts, 1);

    connect(m_box, &QCheckBox::toggled, this, [this](bool checked) {
        if (m_onChanged)
            m_onChanged(checked);
    });
}

bool DenseCheckboxTile::isChecked() const {
    return m_box->isChecked();
}

QString DenseCheckboxTile::title() const {
    return m_title->text();
}

void DenseCheckboxTile::setValue(bool value) {
    // Without the blocker, toggled would fire and the callback would receive the stored value as
    // if the user had chosen it.
    const QSignalBlocker blocker(m_box);
    m_box->setChecked(value);
}

void DenseCheckboxTile::mouseReleaseEvent(QMouseEvent *event) {
    // A release outside the row cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        isEnabled())
        m_box->toggle();
    QWidget::mouseReleaseEvent(event);
}
