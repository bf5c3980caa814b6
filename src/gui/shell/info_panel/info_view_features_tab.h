#pragma once

#include "core/telemetry/forum_data.h"
#include "core/telemetry/upcoming_feature.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <QCoro/QCoroTask>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class UpcomingFeatureTile;

// The Features tab: the topics of the forum's feature category, most votes first, each with its
// title (a link), description, votes and replies. The category is read once when the tab is made
// (and on Retry); a topic's description only when its row comes into view, also while another
// tab hides this one. Nothing is fetched while the forum's address setting is empty.
class InfoViewFeaturesTab : public QWidget {
    Q_OBJECT
public:
    enum class State { notConfigured, loading, failed, empty, list };
    static constexpr const char *kPinnedSign = "\U0001F4CC";
    static constexpr int kTransientMessageMs = 4000;

    explicit InfoViewFeaturesTab(QWidget *parent = nullptr);

    State state() const { return m_state; }
    QString errorText() const { return m_error; }
    const QList<UpcomingFeature> &rows() const { return m_rows; }
    const QSet<qint64> &requestedIds() const { return m_requested; }
    UpcomingFeatureTile *tile(qint64 id) const { return m_tiles.value(id); }
    QString forum() const { return m_forum.forum(); }

    // Reads the category anew (creation and Retry).
    QCoro::Task<void> loadFeatures();
    // Fetches the descriptions of the rows in view that were not asked for yet.
    void scheduleVisibleCheck();
    void updateVisibleItems();
    // Opens a topic page when it is an https address on the forum's own host.
    void openFeatureUrl(const QString &url);

Q_SIGNALS:
    void stateChanged();
    void rowsChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<void> loadTopicBody(qint64 id, int generation);
    void setState(State state);
    void rebuildList();
    void replaceRow(const UpcomingFeature &feature);
    // The visible band and each tile's top and bottom in list coordinates.
    bool visibleBand(int &top, int &bottom) const;

    ForumData m_forum;
    State m_state = State::loading;
    QString m_error;
    QList<UpcomingFeature> m_rows;
    QSet<qint64> m_requested;
    QHash<qint64, QString> m_excerpts;
    QHash<qint64, UpcomingFeatureTile *> m_tiles;
    int m_generation = 0;
    bool m_checkScheduled = false;

    QStackedWidget *m_stack;
    QLabel *m_message;
    QPushButton *m_retry;
    QWidget *m_messagePage;
    QWidget *m_spinnerPage;
    QScrollArea *m_scroll;
    QWidget *m_listBody;
    QVBoxLayout *m_listLayout;
};
