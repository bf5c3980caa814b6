/*
 * Shows the log as a filtered list with a toolbar of level chips, search and actions. Entries flow
 * from the logger through LogViewerModel and LogViewerFilter to the list view, and copying and
 * saving read from the filter too, so they give what the filters let through. Folding state lives
 * in the model under ExpandedRole; after changing it the viewer lays the list out again, because
 * row heights change with it. Texts come from retranslate(), which runs at the end of construction
 * and on each language change.
 */
#include "gui/shell/log_viewer.h"

#include "core/l10n/app_localizations.h"
#include "gui/shell/log_viewer_delegate.h"
#include "gui/shell/log_viewer_filter.h"
#include "gui/shell/log_viewer_model.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Draws the icon in code, in white, since the viewer stays dark in either theme.
QIcon foldIcon(bool expanded) {
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap pixmap(QSize(16, 16) * ratio);
    // Set before the painter opens, so that the path is drawn in logical units: at a ratio of 2
    // the pixmap has 32 by 32 pixels, while the coordinates still run from 0 to 16.
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Two chevrons pointing apart (expand all) or together (fold all).
    QPainterPath path;
    if (expanded) {
        path.moveTo(4, 3), path.lineTo(8, 7), path.lineTo(12, 3);
        path.moveTo(4, 13), path.lineTo(8, 9), path.lineTo(12, 13);
    } else {
        path.moveTo(4, 7), path.lineTo(8, 3), path.lineTo(12, 7);
        path.moveTo(4, 9), path.lineTo(8, 13), path.lineTo(12, 9);
    }
    painter.drawPath(path);
    return QIcon(pixmap);
}

QToolButton *makeToolButton(QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    return button;
}

// The literal cannot read the class's colour constants, so it repeats them: #212121 is
// kBackgroundColor and #ffffff is kTextColor. Change them together. The rules also depend on the
// object name logViewerList and the levelChip property, both set in the constructor. The text is
// read as Latin-1.
const char *const kStyleSheet = R"(
LogViewer, #logViewerList, #logViewerList > QWidget { background: #212121; color: #ffffff; border: none; }
LogViewer QLabel { color: #ffffff; background: transparent; }
LogViewer QLineEdit { background: #313131; color: #ffffff; border: 1px solid #3f3f3f;
    border-radius: 6px; padding: 4px 8px; selection-background-color: #555555; }
LogViewer QLineEdit:focus { border-color: #7a7a7a; }
LogViewer QToolButton { color: #e0e0e0; background: transparent; border: 1px solid transparent;
    border-radius: 6px; padding: 4px 8px; }
LogViewer QToolButton:hover { background: #3a3a3a; }
LogViewer QToolButton:pressed { background: #444444; }
LogViewer QToolButton[levelChip="true"] { border: 1px solid #4a4a4a; border-radius: 11px;
    padding: 2px 10px; font-size: 11px; }
LogViewer QToolButton[levelChip="true"]:checked { background: #4a4a4a; border-color: #8a8a8a;
    color: #ffffff; }
LogViewer QScrollBar:vertical { background: #212121; width: 10px; margin: 0; }
LogViewer QScrollBar::handle:vertical { background: #4a4a4a; border-radius: 5px; min-height: 30px; }
LogViewer QScrollBar::add-line, LogViewer QScrollBar::sub-line { height: 0; }
LogViewer QScrollBar::add-page, LogViewer QScrollBar::sub-page { background: none; }
)";

} // namespace

// The model is built from m_logger, not from the parameter, which may be null. This relies on
// m_logger being declared before m_model, since members are initialised in the order of
// declaration.
LogViewer::LogViewer(AppLogger *logger, QWidget *parent)
    : QWidget(parent)
    , m_logger(logger ? logger : AppLogger::instance())
    , m_model(new LogViewerModel(m_logger, this))
    , m_filter(new LogViewerFilter(this))
    , m_list(new QListView(this))
    , m_search(new QLineEdit(this))
    , m_expandButton(makeToolButton(this))
    , m_copyButton(makeToolButton(this))
    , m_saveButton(makeToolButton(this))
    , m_clearButton(makeToolButton(this))
    , m_emptyLabel(new QLabel(this)) {
    setObjectName(QStringLiteral("logViewer"));
    // A plain QWidget subclass does not paint its style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString::fromLatin1(kStyleSheet));
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor::fromRgba(kBackgroundColor));
    p.setColor(QPalette::Base, QColor::fromRgba(kBackgroundColor));
    p.setColor(QPalette::WindowText, QColor::fromRgba(kTextColor));
    p.setColor(QPalette::Text, QColor::fromRgba(kTextColor));
    setPalette(p);
    setAutoFillBackground(true);

    m_filter->setSourceModel(m_model);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(6);

    // Top row: level chips, then the search field and the actions.
    auto *toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(10, 0, 10, 0);
    toolbar->setSpacing(6);
    // One chip for each level the logger knows, in its order. The level's name is both the chip's
    // text and its key in m_levelButtons, and so is what the filter gets; translating the text
    // alone would leave the key as it is. Chips start unchecked.
    for (const QString &level : AppLogger::levels()) {
        auto *chip = makeToolButton(this);
        chip->setText(level);
        chip->setCheckable(true);
        chip->setProperty("levelChip", true);
        chip->setObjectName(QStringLiteral("levelChip_") + level);
        connect(chip, &QToolButton::toggled, this, &LogViewer::updateLevelFilter);
        m_levelButtons.insert(level, chip);
        toolbar->addWidget(chip);
    }
    toolbar->addStretch(1);
    layout->addLayout(toolbar);
    // The actions get a row of their own so that nothing is cut in a narrow dialog.
    toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(10, 0, 10, 0);
    toolbar->setSpacing(6);
    m_search->setObjectName(QStringLiteral("logViewerSearch"));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumWidth(140);
    connect(m_search, &QLineEdit::textChanged, m_filter, &LogViewerFilter::setSearchText);
    toolbar->addWidget(m_search, 1);

    m_expandButton->setObjectName(QStringLiteral("logViewerFold"));
    m_expandButton->setIcon(foldIcon(false));
    connect(m_expandButton, &QToolButton::clicked, this, [this] {
        // Read before the model changes, since the new state is its opposite. While entries are
        // expanded by default, the click folds them all. retranslate() follows setAllExpanded()
        // because the tooltip is chosen from the new state.
        const bool expand = !m_model->expandByDefault();
        m_model->setAllExpanded(expand);
        m_expandButton->setIcon(foldIcon(!expand));
        retranslate();
        m_list->doItemsLayout();
    });
    m_copyButton->setObjectName(QStringLiteral("logViewerCopy"));
    connect(m_copyButton, &QToolButton::clicked, this, &LogViewer::copyToClipboard);
    m_saveButton->setObjectName(QStringLiteral("logViewerSave"));
    connect(m_saveButton, &QToolButton::clicked, this, &LogViewer::askAndSave);
    m_clearButton->setObjectName(QStringLiteral("logViewerClear"));
    // Goes to the logger and not to the model or filter, so the level and search filters do not
    // limit what is cleared.
    connect(m_clearButton, &QToolButton::clicked, this, [this] { m_logger->clear(); });
    toolbar->addWidget(m_expandButton);
    toolbar->addWidget(m_copyButton);
    toolbar->addWidget(m_saveButton);
    toolbar->addWidget(m_clearButton);
    layout->addLayout(toolbar);

    auto *stackHost = new QWidget(this);
    auto *stack = new QStackedLayout(stackHost);
    // Both pages stay in place on top of each other, so the empty label can lie over the list
    // without switching pages.
    stack->setStackingMode(QStackedLayout::StackAll);
    m_list->setObjectName(QStringLiteral("logViewerList"));
    m_list->setModel(m_filter);
    m_list->setItemDelegate(new LogViewerDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A multi-line entry can be tall; scrolling by whole items would jump over its lines.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->viewport()->setAutoFillBackground(true);
    // The viewport is a widget of its own and fills its own background, so it gets the dark
    // palette as well.
    m_list->viewport()->setPalette(p);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        // A click that only changes the selection with modifiers does not fold.
        if (QApplication::keyboardModifiers() & (Qt::ControlModifier | Qt::ShiftModifier))
            return;
        // The index belongs to the filter, so the change is made through it and not on the model
        // directly, where the same row number may be another entry.
        m_filter->setData(index, !index.data(LogViewerModel::ExpandedRole).toBool(),
                          LogViewerModel::ExpandedRole);
        m_list->doItemsLayout();
    });
    connect(m_list, &QListView::customContextMenuRequested, this, [this](const QPoint &pos) {
        QMenu menu(this);
        menu.addAction(AppLocalizations::of().copy(), this, &LogViewer::copyToClipboard);
        // The view gives the position in its viewport's coordinates, hence the mapping from there.
        // exec() returns once the menu closes, so the menu can live on the stack.
        menu.exec(m_list->viewport()->mapToGlobal(pos));
    });
    auto *copyShortcut = new QShortcut(QKeySequence::Copy, m_list);
    // Active only while the list itself has the focus, so the copy key in the search field still
    // copies the text selected there.
    copyShortcut->setContext(Qt::WidgetShortcut);
    connect(copyShortcut, &QShortcut::activated, this, &LogViewer::copyToClipboard);

    m_emptyLabel->setObjectName(QStringLiteral("logViewerEmpty"));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    // The label lies over the list when shown; without this it would take the list's mouse events.
    m_emptyLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    stack->addWidget(m_emptyLabel);
    stack->addWidget(m_list);
    layout->addWidget(stackHost, 1);

    // Entries being written, cleared or filtered out reach the viewer as changes of the filter's
    // rows, so watching the filter covers the search text too.
    connect(m_filter, &QAbstractItemModel::rowsInserted, this, &LogViewer::updateEmptyState);
    connect(m_filter, &QAbstractItemModel::rowsRemoved, this, &LogViewer::updateEmptyState);
    connect(m_filter, &QAbstractItemModel::modelReset, this, &LogViewer::updateEmptyState);
    connect(m_filter, &QAbstractItemModel::layoutChanged, this, &LogViewer::updateEmptyState);

    retranslate();
    updateEmptyState();
}

// Sets every translated text in one place. It reads the model's folding state, so it must also run
// after that changes.
void LogViewer::retranslate() {
    const auto texts = AppLocalizations::of();
    m_search->setPlaceholderText(texts.filter());
    m_copyButton->setText(texts.copy());
    m_saveButton->setText(texts.export_());
    m_clearButton->setText(texts.clearAllLogs());
    m_emptyLabel->setText(texts.noLogs());
    // The button unfolds every entry while they are folded by default, and folds them otherwise.
    m_expandButton->setToolTip(m_model->expandByDefault() ? texts.collapseAll()
                                                          : texts.expandAll());
}

void LogViewer::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void LogViewer::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Wrapped heights depend on the width.
    m_list->doItemsLayout();
}

// Collects the checked chips anew on every toggle instead of tracking single changes. With none
// checked, the filter gets an empty set.
void LogViewer::updateLevelFilter() {
    QSet<QString> levels;
    for (auto it = m_levelButtons.cbegin(); it != m_levelButtons.cend(); ++it) {
        if (it.value()->isChecked())
            levels.insert(it.key());
    }
    m_filter->setLevels(levels);
    updateEmptyState();
}

void LogViewer::updateEmptyState() {
    // Counts rows after filtering, so the label also appears when entries exist but none matches.
    const bool empty = m_filter->rowCount() == 0;
    m_emptyLabel->setVisible(empty);
    m_emptyLabel->raise();
}

QString LogViewer::visibleText(bool selectedOnly) const {
    return visibleEntries(selectedOnly).join(QLatin1Char('\n'));
}

// Gives the selected entries if asked to and there are some; otherwise every row the filter lets
// through. Thus an empty selection means all, not nothing.
QStringList LogViewer::visibleEntries(bool selectedOnly) const {
    QStringList lines;
    QModelIndexList indexes;
    if (selectedOnly && m_list->selectionModel())
        indexes = m_list->selectionModel()->selectedIndexes();
    // The selection model promises no order, so rows picked as 5, 2, 3 are put back in the order
    // shown: 2, 3, 5.
    std::sort(indexes.begin(), indexes.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    if (indexes.isEmpty()) {
        for (int row = 0; row < m_filter->rowCount(); ++row)
            indexes.append(m_filter->index(row, 0));
    }
    for (const QModelIndex &index : indexes)
        lines.append(index.data(LogViewerModel::EntryTextRole).toString());
    return lines;
}

// Copies the selection, or all shown entries when nothing is selected.
void LogViewer::copyToClipboard() {
    QApplication::clipboard()->setText(visibleText(true));
}

void LogViewer::saveToFile(const QString &path) const {
    // A file reads top to bottom in time order: the entries turn round, the lines of a
    // multi-line entry keep theirs.
    QStringList lines = visibleEntries(false);
    std::reverse(lines.begin(), lines.end());
    QFile file(path);
    // Truncate replaces an existing file's content, and Text writes line ends in the platform's
    // form. If the file cannot be opened, the failure goes to the application log and nothing is
    // written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        appLogError(QStringLiteral("Could not write the log to ") + path);
        return;
    }
    file.write(lines.join(QLatin1Char('\n')).toUtf8());
    // Ends the last line, as join() puts breaks only between entries.
    file.write("\n");
}

void LogViewer::askAndSave() {
    // Suggests a name in the documents folder with the time to the second, so exports made at
    // different moments get different names.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString name =
        QStringLiteral("nimbara-log-%1.txt")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QString path = QFileDialog::getSaveFileName(this, AppLocalizations::of().export_(),
                                                      folder + QLatin1Char('/') + name);
    // The path is empty when the user cancels the dialog.
    if (!path.isEmpty())
        saveToFile(path);
}
