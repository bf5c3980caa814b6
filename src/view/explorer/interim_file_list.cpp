/*
 * Chooses which list an explorer gets and supplies a plain tree view when no factory is set. In
 * that view a new folder or a matching reload request leads to load(), which waits for the listing
 * session, sorts the entries, hands them to the model and then emits loaded(). Activating a folder
 * row only calls the operation from the context; the view itself changes folder when
 * setCurrentFolder() is called.
 */
#include "view/explorer/interim_file_list.h"

#include "view/components/theme.h"
#include "view/explorer/interim_file_list_model.h"

#include <QHeaderView>
#include <QPointer>

namespace {
ExplorerFileListFactory &factory() {
    // Built on first use, so the factory can be set from another file's static initializer
    // whatever the order in which files are initialized.
    static ExplorerFileListFactory instance;
    return instance;
}
} // namespace

void setExplorerFileListFactory(ExplorerFileListFactory f) {
    factory() = std::move(f);
}

ExplorerFileList *makeExplorerFileList(const ExplorerFileList::Context &context) {
    if (factory())
        return factory()(context);
    return new InterimFileList(context);
}

InterimFileList::InterimFileList(const ExplorerFileList::Context &context)
    : QTreeView(context.parent)
    , m_operations(context.operations)
    , m_model(new InterimFileListModel(this)) {
    setObjectName(QStringLiteral("interimFileList"));
    setModel(m_model);
    setRootIsDecorated(false);
    // Lets the view measure one row instead of every row, which holds as long as all rows are
    // equally high.
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    setIconSize(QSize(20, 20));
    header()->setStretchLastSection(false);
    // The name column takes the width the three fixed ones leave; the last section must not
    // stretch as well.
    header()->setSectionResizeMode(InterimFileListModel::name, QHeaderView::Stretch);
    header()->resizeSection(InterimFileListModel::size, 90);
    header()->resizeSection(InterimFileListModel::modified, 150);
    header()->resizeSection(InterimFileListModel::type, 110);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(this, &QTreeView::activated, this, [this](const QModelIndex &index) {
        const FileItemPtr entry = m_model->entryAt(index.row());
        // The entry is null when the row is out of range, and the operation may be unset. Files
        // are ignored.
        if (entry && entry->IsDir && m_operations.onFolderSelected)
            m_operations.onFolderSelected(entry);
    });
    connect(Theme::instance(), &Theme::changed, this, &InterimFileList::applyTheme);
    // The signal reports only later changes, so the current colours are applied once by hand.
    applyTheme();
}

void InterimFileList::applyTheme() {
    const ColorScheme &c = Theme::instance()->colors();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, c.isDark() ? QColor(0x262626) : QColor(0xFFFFFF));
    palette.setColor(QPalette::AlternateBase, c.isDark() ? QColor(0x2C2C2C) : QColor(0xF7F7F7));
    palette.setColor(QPalette::Text, c.onSurface);
    palette.setColor(QPalette::Highlight, ColorScheme::withAlpha(c.secondary, 110));
    palette.setColor(QPalette::HighlightedText, c.onSurface);
    setPalette(palette);
    setAlternatingRowColors(true);
    QFont font = this->font();
    font.setPixelSize(13);
    setFont(font);
}

void InterimFileList::setCurrentFolder(const FileItemPtr &folder) {
    // Setting the same folder again does not list it anew; reloadRequired() is the way to refresh.
    if (folder == m_folder)
        return;
    m_folder = folder;
    load();
}

void InterimFileList::reloadRequired(const QString &path) {
    if (m_folder && m_folder->Path == path)
        load();
}

void InterimFileList::load() {
    if (!m_folder)
        return;
    QPointer<InterimFileList> self(this);
    // The values are passed as parameters because a coroutine keeps its parameters in its own
    // frame. Captures would live in this temporary lambda, which is gone after the first
    // suspension.
    [](QPointer<InterimFileList> self, FolderListingSession *session,
       FileItemPtr folder) -> QCoro::Task<> {
        auto loading = session->load(folder, false);
        const auto entries = co_await std::move(loading);
        // The view may have been deleted during the wait, so it is checked before any use. Without
        // a result the rows already shown stay.
        if (!self || !entries)
            co_return;
        QList<FileItemPtr> sorted = *entries;
        // Folders come first, then names without regard to case: b.txt, Zeta (a folder), A.txt
        // become Zeta, A.txt, b.txt. Names that differ only in case keep the order of the listing.
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
            if (a->IsDir != b->IsDir)
                return a->IsDir;
            return a->Name.compare(b->Name, Qt::CaseInsensitive) < 0;
        });
        self->m_model->setEntries(sorted);
        Q_EMIT self->loaded();
    }(self, &m_listing, m_folder);
}
