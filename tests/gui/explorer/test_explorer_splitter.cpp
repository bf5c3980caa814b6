#include "gui/explorer/explorer_splitter.h"

#include "support/isolated_environment.h"

#include <QTest>
#include <QWidget>

// The tree's share of a side-by-side split, and the least width it keeps in a narrow view.
class TestExplorerSplitter : public QObject {
    Q_OBJECT

    static int treeWidthAt(int width, double ratio) {
        ExplorerSplitter splitter(Qt::Horizontal);
        splitter.addWidget(new QWidget);
        splitter.addWidget(new QWidget);
        splitter.resize(width, 400);
        splitter.show();
        if (!QTest::qWaitForWindowExposed(&splitter))
            return -1;
        splitter.setTreeRatio(ratio);
        return splitter.sizes().value(0);
    }

private Q_SLOTS:
    void narrowViewKeepsATreeWideEnoughForItsRootLabel() {
        // Half of a 1024 px window beside another panel: a 0.3 share would be about 135 px.
        QCOMPARE(treeWidthAt(460, 0.3), ExplorerSplitter::kMinTreeWidth);
        // Never more than half of a very narrow view.
        QCOMPARE(treeWidthAt(260, 0.3), (260 - ExplorerSplitter::kDividerSize) / 2);
    }

    void wideViewKeepsItsShareAndACollapsedTreeStaysCollapsed() {
        const int total = 1400 - ExplorerSplitter::kDividerSize;
        QCOMPARE(treeWidthAt(1400, 0.3), qRound(total * 0.3));
        QCOMPARE(treeWidthAt(520, 0.0), 0);
    }
};

NIMBARA_TEST_GUI_MAIN(TestExplorerSplitter)
#include "test_explorer_splitter.moc"
