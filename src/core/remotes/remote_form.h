#pragma once

#include "core/remotes/nas/synology_device.h"
#include "core/remotes/new_remote_provider_item.h"
#include "core/remotes/remote_name.h"

#include <nlohmann/json.hpp>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What the remote form holds and decides, without its widgets: the provider's options ordered
// and fixed by its catalogue row, which of them show, what a save sends and whether it may.
//
// Editing changes only what the user changes: values read from the remote's configuration are
// shown but not sent again. A stored password comes back obscured from the server, so it is not
// put in its field; the field stays empty, marked as holding a stored value, until the user
// types a new one.
class RemoteForm {
public:
    explicit RemoteForm(QList<NewRemoteProviderItem> items,
                        std::optional<QString> editRemoteName = std::nullopt);

    bool isEdit() const { return m_editRemoteName.has_value(); }
    const QList<NewRemoteProviderItem> &items() const { return m_items; }

    QString remoteName() const { return m_remoteName; }
    void setRemoteName(const QString &name) { m_remoteName = name; }

    // Selects a copy of the item and prepares its options.
    void selectProvider(const NewRemoteProviderItem &item);
    bool hasProvider() const { return m_selected.has_value(); }
    const NewRemoteProviderItem *selectedItem() const;
    // The header's provider name (the row's display name, but "Google Shared Drive" for a Google
    // Drive remote with a team drive).
    QString shownProviderName() const { return m_shownProviderName; }
    // The selected row is configured in rclone's console only.
    bool isConsoleOnly() const;

    // Chooses the provider of an edited remote from its configuration (config/get) and shows its
    // values. False when the configuration has no type or the server offers no such backend.
    bool applyEditConfiguration(const nlohmann::ordered_json &config);
    // Fills the name and the address of a NAS for a connection method ("WebDAV", "SFTP", ...).
    void applyNasPrefill(const std::optional<SynologyDevice> &device, const QString &method);

    bool showAdvanced() const { return m_showAdvanced; }
    void setShowAdvanced(bool show) { m_showAdvanced = show; }

    // The value of the first "provider" option; options are shown and sent by it.
    QString selectedProviderType() const;
    // Indexes into the selected item's options of the rows shown, in order.
    QList<int> visibleOptions() const;
    const Option &option(int index) const;
    // Fixed by the catalogue row: shown read-only and always sent.
    bool isFixed(int index) const;
    // An edited remote's password that the form holds but does not show.
    bool holdsStoredSecret(int index) const;
    // The text the option's field shows.
    QString displayValue(int index) const;
    // A typed or chosen value; marks the option to be sent. Ignored for a fixed option.
    void setOptionValue(int index, const QString &value);
    // Whether a required option applies and is empty.
    bool isMissing(int index) const;

    // A missing value is pointed out only once the user could have given it: after the first
    // try to save, or once the user left its field empty. Before that the form stays quiet.
    void noteSaveTried() { m_saveTried = true; }
    void noteOptionLeft(int index) { m_leftOptions.insert(index); }
    void noteNameLeft() { m_nameLeft = true; }
    bool showsMissing(int index) const;
    bool showsNameMissing() const;

    // Required, applying options that are empty, shown or not (names).
    QStringList missingRequiredOptions() const;
    // The remote name is empty, or a new remote takes a name in existingNames.
    bool nameMissing() const { return m_remoteName.isEmpty(); }
    bool nameTaken(const QStringList &existingNames) const;
    // What is wrong with a new remote's typed name (an edited remote keeps its name).
    RemoteName::Problem nameProblem() const;
    // The problem of a name that is not missing, once the user could have seen it.
    RemoteName::Problem shownNameProblem() const;
    // A provider is selected, the name is set and free, and nothing required is missing.
    bool canSave(const QStringList &existingNames) const;
    // The item to hand to the configuration commands (a new remote always sends "provider").
    ProviderItem itemForSave() const;

    // Parses a row's "necessaryOptions": name to fixed value ("" only brings it forward).
    static QHash<QString, QString> parseNecessaryOptions(const QStringList &necessaryOptions);

private:
    void prepareOptions();
    NewRemoteProviderItem *findItem(const std::function<bool(const NewRemoteProviderItem &)> &test);

    QList<NewRemoteProviderItem> m_items;
    std::optional<QString> m_editRemoteName;
    QString m_remoteName;
    std::optional<NewRemoteProviderItem> m_selected;
    QString m_shownProviderName;
    QHash<QString, QString> m_necessaryOptionMap;
    QSet<int> m_storedSecrets;
    bool m_showAdvanced = false;
    bool m_saveTried = false;
    bool m_nameLeft = false;
    QSet<int> m_leftOptions;
};
