#pragma once

#include <QMap>
#include <QWidget>

class AppLogger;
class LogViewerFilter;
class LogViewerModel;
class QLabel;
class QLineEdit;
class QListView;
class QToolButton;

// The application log on screen, in its own dark colours whatever the theme: newest line first,
// every line expanded at first, live while lines are written. The user filters by level and
// text, expands or folds lines, copies them, saves them to a file and clears the log.
class LogViewer : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kBackgroundColor = 0xFF212121;
    static constexpr QRgb kTextColor = 0xFFFFFFFF;
    static constexpr QRgb kCardColor = 0xFF313131;

    // nullptr: the process's application log.
    explicit LogViewer(AppLogger *logger = nullptr, QWidget *parent = nullptr);

    LogViewerModel *model() const { return m_model; }
    LogViewerFilter *filter() const { return m_filter; }
    QListView *listView() const { return m_list; }

    // The shown lines (or the selected ones, when any) as text, newest first.
    QString visibleText(bool selectedOnly) const;
    // The same, one text per entry (an entry may span several lines).
    QStringList visibleEntries(bool selectedOnly) const;
    void copyToClipboard();
    void saveToFile(const QString &path) const;

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void retranslate();
    void updateLevelFilter();
    void updateEmptyState();
    void askAndSave();

    AppLogger *m_logger;
    LogViewerModel *m_model;
    LogViewerFilter *m_filter;
    QListView *m_list;
    QLineEdit *m_search;
    QMap<QString, QToolButton *> m_levelButtons;
    QToolButton *m_expandButton;
    QToolButton *m_copyButton;
    QToolButton *m_saveButton;
    QToolButton *m_clearButton;
    QLabel *m_emptyLabel;
};
