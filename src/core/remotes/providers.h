#pragma once

#include "core/model/provider_item.h"

#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

// The process-wide catalogue of the selected server's storage backends (config/providers).
// Refilled on every connection selection; one fetch at a time.
class Providers : public QObject {
    Q_OBJECT
public:
    static Providers *instance();

    const QList<ProviderItem> &providers() const { return m_providers; }
    bool isLoading() const { return m_isLoading; }

    // Waits for fetchProviders.
    QCoro::Task<void> init();
    // Replaces the list from the server; a failure empties it and keeps the reason. While a
    // fetch runs, a second call returns at once and the running fetch asks once more when it
    // ends.
    QCoro::Task<void> fetchProviders();
    // Why the last fetch failed; empty when it succeeded or none ran.
    QString errorText() const { return m_errorText; }
    // Returns once no fetch is under way; fetches when nothing was fetched yet.
    QCoro::Task<void> waitUntilLoaded();

Q_SIGNALS:
    void providersChanged();
    void loadingEnded();

private:
    explicit Providers(QObject *parent = nullptr);
    void fail(const QString &reason);

    QList<ProviderItem> m_providers;
    QString m_errorText;
    bool m_isLoading = false;
    // Asked again while a fetch was under way (another server selected meanwhile).
    bool m_fetchAgain = false;
};
