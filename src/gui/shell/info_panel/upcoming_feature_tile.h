#pragma once

#include "core/telemetry/upcoming_feature.h"

#include <QWidget>

class QLabel;

// One row of the features list: the topic's title (a link to its page), its description (or
// "Loading description..." until it is read), and its vote and reply counts. All plain text.
class UpcomingFeatureTile : public QWidget {
    Q_OBJECT
public:
    explicit UpcomingFeatureTile(const UpcomingFeature &feature, QWidget *parent = nullptr);

    const UpcomingFeature &feature() const { return m_feature; }
    void setFeature(const UpcomingFeature &feature);

    QLabel *titleLabel() const { return m_title; }
    QLabel *descriptionLabel() const { return m_description; }
    QLabel *votesLabel() const { return m_votes; }
    QLabel *repliesLabel() const { return m_replies; }

Q_SIGNALS:
    void titleClicked(const QString &url);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyTexts();
    QWidget *makeStat(const QString &icon, const QString &tooltip, QLabel *&number);

    UpcomingFeature m_feature;
    QLabel *m_title;
    QLabel *m_description;
    QLabel *m_votes = nullptr;
    QLabel *m_replies = nullptr;
};
