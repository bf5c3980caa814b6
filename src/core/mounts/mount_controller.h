#pragma once

#include <QObject>

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

// The selected server's mount defaults (options/get) and mount types (mount/types), as the mount
// dialogs start from. Only the loading exists so far; the mount screens build on it.
class MountController : public QObject {
    Q_OBJECT
public:
    static MountController *instance();

    // The options with "mountTypes" merged in; an empty object until a load answered.
    const nlohmann::ordered_json &mountOptions() const { return m_options; }

    // Loads both; completes when both have answered or failed (a failure keeps the old values).
    QCoro::Task<void> init();

Q_SIGNALS:
    void changed();

private:
    explicit MountController(QObject *parent = nullptr);

    nlohmann::ordered_json m_options = nlohmann::ordered_json::object();
};
