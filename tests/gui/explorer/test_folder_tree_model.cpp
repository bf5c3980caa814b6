/*
 * Feeds folder listings to the tree model by hand and checks what a view would see of them. Each
 * case builds its own model and attaches the model tester while the tree is still empty, so the
 * changes that follow are checked as they happen. It then sets the roots, passes listings to
 * setChildren and reads the result back through indexes, childrenOf and signals. The nodes are
 * plain shared items made by the static helpers, so no server or disk takes part and the cases
 * share no state.
 */
#include "gui/explorer/folder_tree_model.h"

#include "support/isolated_environment.h"

#include <QAbstractItemModelTester>
#include <QIcon>
#include <QSignalSpy>
#include <QTest>

// The folder tree's model on its own: lazily listed nodes, reloads that keep what is still there,
// chunked insertion of large listings, all under QAbstractItemModelTester.
class TestFolderTreeModel : public QObject {
    Q_OBJECT

    static FileItemPtr folder(const QString &path, const FileItemPtr &parent = nullptr) {
        // The name is the part after the last slash: "home/a" is named "a", a path without a slash
        // is its own name, and the empty path of a root gives an empty name.
        FileItemPtr item = FileItem::make(true, QStringLiteral("inode/directory"), QString(),
                                          path.section(QLatin1Char('/'), -1), path, -1);
        item->Remote = QStringLiteral("src");
        item->parent = parent;
        return item;
    }

    // An empty base adds no slash, so the names become top-level paths: base "" with "a" gives
    // "a", base "home" gives "home/a". The items get no parent here; they only join a tree through
    // setChildren.
    static QList<FileItemPtr> folders(const QString &base, const QStringList &names) {
        QList<FileItemPtr> result;
        for (const QString &name : names)
            result.append(folder(base.isEmpty() ? name : base + QLatin1Char('/') + name));
        return result;
    }

    // Reads through the model's rows and not through childrenOf, so it shows what has been
    // inserted so far, in the order a view would draw it.
    static QStringList rowNames(const FolderTreeModel &model, const QModelIndex &parent) {
        QStringList names;
        for (int row = 0; row < model.rowCount(parent); ++row)
            names.append(model.index(row, 0, parent).data().toString());
        return names;
    }

private Q_SLOTS:
    // "Not listed yet" and "listed, but empty" both have zero rows. The model keeps them apart:
    // the first still reports children and childrenOf tests false, the second reports none and
    // childrenOf gives an empty list.
    void unlistedFolderShowsArrowUntilListedEmpty() {
        FolderTreeModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const FileItemPtr root = folder(QString());
        model.setRoots({root});
        const QModelIndex rootIndex = model.indexOf(root);
        QVERIFY(model.hasChildren(rootIndex));
        QCOMPARE(model.rowCount(rootIndex), 0);
        QVERIFY(!model.childrenOf(root));
        model.setChildren(root, {});
        QVERIFY(!model.hasChildren(rootIndex));
        QVERIFY(model.childrenOf(root)->isEmpty());
    }

    // A folder that could not be listed keeps its arrow (it may have sub-folders), carries a
    // warning icon and says why in its tooltip, until a listing of it succeeds.
    void failedListingIsMarkedUntilCleared() {
        FolderTreeModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const FileItemPtr root = folder(QString());
        model.setRoots({root});
        const QModelIndex index = model.indexOf(root);
        const QIcon folderIcon = index.data(Qt::DecorationRole).value<QIcon>();
        // Created after setRoots, so the single dataChanged counted below can only come from
        // setFailure.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setFailure(root, QStringLiteral("dial tcp: connection refused"));
        QCOMPARE(changed.size(), 1);
        QVERIFY(model.hasFailed(root));
        QVERIFY(model.hasChildren(index));
        QCOMPARE(index.data(FolderTreeModel::FailureRole).toString(),
                 QStringLiteral("dial tcp: connection refused"));
        const QString tip = index.data(Qt::ToolTipRole).toString();
        QVERIFY2(tip.contains(QStringLiteral("This folder could not be listed")) &&
                     tip.contains(QStringLiteral("connection refused")),
                 qPrintable(tip));
        const QIcon warning = index.data(Qt::DecorationRole).value<QIcon>();
        QVERIFY(!warning.isNull());
        // QIcon has no equality operator, so the cache keys are compared to tell the two icons
        // apart.
        QVERIFY(warning.cacheKey() != folderIcon.cacheKey());

        // An empty message clears the failure. The tooltip then goes back to remote and path,
        // which is just "src:" for a root whose path is empty. The arrow goes with the empty
        // listing handed over afterwards.
        model.setFailure(root, QString());
        QVERIFY(!model.hasFailed(root));
        QCOMPARE(index.data(Qt::ToolTipRole).toString(), QStringLiteral("src:"));
        model.setChildren(root, {});
        QVERIFY(!model.hasChildren(index));
    }

    // "a" and "ab" share a prefix on purpose: dropping the listings below "a" by comparing path
    // text alone would take "ab" along. In "all gone" the loop over the children has nothing to
    // do, so that row checks only that no names are left.
    void reloadKeepsListingsOfRemainingFolders_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("one vanished") << QStringList{"a", "ab", "b"} << QStringList{"ab", "b"};
        QTest::newRow("one added in the middle")
            << QStringList{"a", "c"} << QStringList{"a", "b", "c"};
        QTest::newRow("renamed") << QStringList{"a", "old", "z"} << QStringList{"a", "new", "z"};
        QTest::newRow("order changed")
            << QStringList{"a", "ab", "b"} << QStringList{"b", "ab", "a"};
        QTest::newRow("all gone") << QStringList{"a", "ab"} << QStringList{};
    }

    void reloadKeepsListingsOfRemainingFolders() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        FolderTreeModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const FileItemPtr root = folder(QString());
        model.setRoots({root});
        model.setChildren(root, folders(QString(), before));
        // Every first-level folder gets a listing of its own.
        const QList<FileItemPtr> first = *model.childrenOf(root);
        // The list is a copy, so the setChildren calls in this loop cannot disturb the iteration.
        for (const FileItemPtr &child : first)
            model.setChildren(child, folders(child->Path, {"inner"}));

        const QList<FileItemPtr> fresh = folders(QString(), after);
        model.setChildren(root, fresh);
        QCOMPARE(rowNames(model, model.indexOf(root)), after);
        const QList<FileItemPtr> children = *model.childrenOf(root);
        for (int i = 0; i < children.size(); ++i) {
            // The new objects are the nodes now.
            QCOMPARE(children.at(i).get(), fresh.at(i).get());
            const bool kept = before.contains(after.at(i));
            // Comparing with a QByteArray compares the text of the tag, not two pointers. For the
            // reordered row nothing is asserted about kept listings, so either outcome passes
            // there.
            const bool sameOrder = QTest::currentDataTag() != QByteArray("order changed");
            // Folders that stayed keep their listing (unless the order changed); "ab" is never
            // dropped because "a" vanished.
            if (kept && sameOrder)
                QCOMPARE(model.childrenOf(children.at(i))->size(), 1);
            if (!kept)
                QVERIFY(!model.childrenOf(children.at(i)));
        }
    }

    void largeListingGoesInByChunks() {
        FolderTreeModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const FileItemPtr root = folder(QString());
        model.setRoots({root});
        QStringList names;
        for (int i = 0; i < 2000; ++i)
            names.append(QStringLiteral("d%1").arg(i, 5, 10, QLatin1Char('0')));
        // Both spies must exist before setChildren, because the first chunk is inserted inside
        // that call and would be missed otherwise.
        QSignalSpy done(&model, &FolderTreeModel::childrenInserted);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        model.setChildren(root, folders(QString(), names));
        // The first chunk is there at once; the rest follow on later turns of the event loop.
        QCOMPARE(model.rowCount(model.indexOf(root)), FolderTreeModel::kFirstChunkSize);
        // childrenOf has the whole listing at once, while the row count lags behind until the last
        // chunk is in.
        QCOMPARE(model.childrenOf(root)->size(), names.size());
        QVERIFY(model.isInserting());
        QTRY_COMPARE(done.size(), 1);
        QCOMPARE(model.rowCount(model.indexOf(root)), names.size());
        const qsizetype rest = names.size() - FolderTreeModel::kFirstChunkSize;
        // One insertion for the first chunk plus the rest divided by the chunk size, rounded up.
        // As an example, a rest of 1001 in chunks of 500 gives (1001 + 499) / 500 = 3 further
        // insertions.
        QCOMPARE(inserted.size(),
                 1 + (rest + FolderTreeModel::kChunkSize - 1) / FolderTreeModel::kChunkSize);
        QCOMPARE(model.findByPathBreadthFirst(QStringLiteral("d01999"))->Name,
                 QStringLiteral("d01999"));
    }

    void newListingDuringChunksReplacesTheRest() {
        FolderTreeModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const FileItemPtr root = folder(QString());
        model.setRoots({root});
        QStringList many;
        for (int i = 0; i < 1000; ++i)
            many.append(QString::number(i));
        model.setChildren(root, folders(QString(), many));
        // Comes in the same turn of the event loop as the first listing, before any later chunk of
        // that one can run.
        model.setChildren(root, folders(QString(), {"x", "y"}));
        // Lets the event loop turn, so that a leftover chunk of the old listing would show up as
        // extra rows.
        QTest::qWait(20);
        QCOMPARE(rowNames(model, model.indexOf(root)), (QStringList{"x", "y"}));
        QVERIFY(!model.isInserting());
    }

    void selectionFollowsPathNotObject() {
        FolderTreeModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const FileItemPtr root = folder(QString());
        model.setRoots({root});
        model.setChildren(root, folders(QString(), {"a", "b"}));
        // The folder passed in is a separate object that is not in the tree; only its path matches
        // row 1.
        model.setSelectedFolder(folder(QStringLiteral("b")));
        const QModelIndex b = model.index(1, 0, model.indexOf(root));
        QVERIFY(b.data(FolderTreeModel::SelectedRole).toBool());
        QVERIFY(
            !model.index(0, 0, model.indexOf(root)).data(FolderTreeModel::SelectedRole).toBool());
        // A reload of the parent makes new objects; the same folder stays highlighted.
        model.setChildren(root, folders(QString(), {"a", "b"}));
        // The index is fetched again because the one taken before the reload may no longer be
        // valid.
        QVERIFY(
            model.index(1, 0, model.indexOf(root)).data(FolderTreeModel::SelectedRole).toBool());
    }

    void forgettingLocalListings() {
        FolderTreeModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const FileItemPtr local = folder(QStringLiteral("home"));
        const FileItemPtr other = folder(QString());
        other->Remote = QStringLiteral("dst");
        model.setRoots({local, other});
        model.setChildren(local, folders(QStringLiteral("home"), {"a"}));
        model.setChildren(other, folders(QString(), {"b"}));
        // Only the listing under the root with Remote "src" may go. The child "b" under the other
        // root was also built with "src", so the case passes only if the choice is made by the
        // root.
        model.forgetListingsBelow([](const FileItem &root) { return root.Remote == "src"; });
        QVERIFY(!model.isListed(local));
        QCOMPARE(model.rowCount(model.indexOf(local)), 0);
        QVERIFY(model.isListed(other));
        QCOMPARE(model.rowCount(model.indexOf(other)), 1);
    }
};

// The class is declared in a .cpp file, so moc's code for it has to be included below, after the
// full class definition.
NIMBARA_TEST_GUI_MAIN(TestFolderTreeModel)
#include "test_folder_tree_model.moc"
