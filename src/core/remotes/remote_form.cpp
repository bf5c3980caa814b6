/*
 * Works on a private copy of one provider item: selecting it sorts its options and writes in the
 * row's fixed values, and the later calls read and edit that copy by option index. An edited
 * remote goes through applyEditConfiguration, which picks the row, selects it and then lays the
 * server's values over it, so that order matters. Stored passwords are remembered as indexes into
 * the same option list, so the list must not be reordered after they are noted. Each option's
 * modified flag carries the outcome to itemForSave, whose result goes to the configuration
 * commands.
 */
#include "core/remotes/remote_form.h"

#include "core/base/json_fields.h"
#include "core/remotes/remote_controller.h"

#include <algorithm>

using namespace jsonfields;

namespace {

// Gives the value as option text whatever its JSON type: a string comes back without quotes, while
// true becomes "true" and 5 becomes "5" through dump(). A missing key gives an empty string, so
// callers can compare the result without checking first.
QString configText(const Json &config, const char *key) {
    const auto it = config.find(key);
    if (it == config.end())
        return {};
    if (it->is_string())
        return toQString(it->get<std::string>());
    return toQString(it->dump());
}

// A row for an S3 remote whose provider the catalogue does not know: the provider stays what
// it is (a first S3 row would put its own fixed provider in its place).
RemoteProviderInfo keptS3Provider(const RemoteProviderInfo &first, const QString &provider) {
    RemoteProviderInfo info = first;
    info.displayName = provider;
    info.name = provider;
    // prepareOptions reads these entries: the provider becomes a fixed value, the keys and the
    // endpoint come forward in this order, and the other options turn advanced.
    info.necessaryOptions = {QStringLiteral("provider=") + provider,
                             QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"),
                             QStringLiteral("endpoint")};
    return info;
}

} // namespace

RemoteForm::RemoteForm(QList<NewRemoteProviderItem> items, std::optional<QString> editRemoteName)
    : m_items(std::move(items))
    , m_editRemoteName(std::move(editRemoteName)) {
    // An edited remote has its name from the start, so nameMissing() does not hold up its save.
    if (m_editRemoteName)
        m_remoteName = *m_editRemoteName;
}

const NewRemoteProviderItem *RemoteForm::selectedItem() const {
    return m_selected ? &*m_selected : nullptr;
}

bool RemoteForm::isConsoleOnly() const {
    return m_selected && m_selected->providerInfo.cliOnly;
}

void RemoteForm::selectProvider(const NewRemoteProviderItem &item) {
    // Edits go to this copy, so the rows in m_items stay as they were and choosing a row again
    // starts afresh.
    m_selected = item.deepCloneForDialog();
    m_shownProviderName = m_selected->providerInfo.displayName;
    // The indexes belong to the previous item's options and would mark unrelated rows of the new
    // one.
    m_storedSecrets.clear();
    prepareOptions();
}

QHash<QString, QString> RemoteForm::parseNecessaryOptions(const QStringList &necessaryOptions) {
    QHash<QString, QString> map;
    for (const QString &entry : necessaryOptions) {
        if (!entry.contains(QLatin1Char('='))) {
            map.insert(entry.trimmed(), QString());
            continue;
        }
        // "provider=x" splits into two parts and maps provider to x. An entry with a second "=",
        // such as "a=b=c", gives three parts and is left out of the map.
        const QStringList parts = entry.split(QLatin1Char('='));
        if (parts.size() == 2)
            map.insert(parts.at(0).trimmed(), parts.at(1).trimmed());
    }
    return map;
}

void RemoteForm::prepareOptions() {
    const RemoteProviderInfo &info = m_selected->providerInfo;
    m_necessaryOptionMap = parseNecessaryOptions(info.necessaryOptions);
    // The placeholder keeps the map from being empty, so the block below runs even for a row
    // without necessary options and marks its options advanced. With an empty map the options keep
    // their own advanced flags and order.
    if (info.allOptionsAdvanced)
        m_necessaryOptionMap.insert(QStringLiteral("empty"), QStringLiteral("empty"));
    QList<Option> &options = m_selected->options;
    if (!m_necessaryOptionMap.isEmpty()) {
        QStringList order;
        for (const QString &entry : info.necessaryOptions)
            order.append(entry.section(QLatin1Char('='), 0, 0).trimmed());
        for (Option &option : options)
            option.advanced = !m_necessaryOptionMap.contains(option.name);
        // With the entries "a=x" and "b", option a ranks 0, b ranks 1 and the advanced options all
        // rank 2, which puts them last.
        const auto rank = [&order](const Option &option) {
            if (option.advanced)
                return int(order.size());
            return int(order.indexOf(option.name));
        };
        // The sort must be stable: the advanced options share one rank and would otherwise lose
        // their original order among themselves.
        std::stable_sort(options.begin(), options.end(),
                         [&rank](const Option &a, const Option &b) { return rank(a) < rank(b); });
    }
    for (Option &option : options) {
        // Empty both for an option the row does not name and for one it only brings forward;
        // neither gets a value here.
        const QString fixed = m_necessaryOptionMap.value(option.name);
        if (fixed.isEmpty())
            continue;
        option.value = fixed;
        // An edited remote already holds the row's value (the row was chosen by it).
        option.modified = !isEdit();
    }
}

// The first match in list order wins. The pointer leads into m_items and holds only while that
// list is unchanged.
NewRemoteProviderItem *
RemoteForm::findItem(const std::function<bool(const NewRemoteProviderItem &)> &test) {
    for (NewRemoteProviderItem &item : m_items)
        if (test(item))
            return &item;
    return nullptr;
}

bool RemoteForm::applyEditConfiguration(const Json &config) {
    if (!config.is_object() || !config.contains("type"))
        return false;
    const QString type = configText(config, "type");
    // The first row of the backend is the fallback; the cases below replace it when the
    // configuration points to a more specific row.
    NewRemoteProviderItem *item =
        findItem([&type](const NewRemoteProviderItem &i) { return i.name == type; });
    if (!item)
        return false;
    std::optional<RemoteProviderInfo> keptRow;
    QString shownName;
    if (type == QLatin1String("s3") && config.contains("provider")) {
        const QString provider = configText(config, "provider");
        if (NewRemoteProviderItem *match = findItem([&provider](const NewRemoteProviderItem &i) {
                return i.name == QLatin1String("s3") && i.providerInfo.name == provider;
            }))
            item = match;
        else
            keptRow = keptS3Provider(item->providerInfo, provider);
    } else if (type == QLatin1String("drive")) {
        const QString team = configText(config, "team_drive");
        // Checked before the team drive, so a remote with both settings gets the shared-with-me
        // row and no special shown name.
        if (configText(config, "shared_with_me") == QLatin1String("true")) {
            if (auto *match = findItem([](const NewRemoteProviderItem &i) {
                    return i.providerInfo.name == QLatin1String("drive share with me");
                }))
                item = match;
        } else if (!team.isEmpty()) {
            if (auto *match = findItem([](const NewRemoteProviderItem &i) {
                    return i.providerInfo.name == QLatin1String("drive");
                }))
                item = match;
            shownName = QStringLiteral("Google Shared Drive");
        }
    } else if (type == QLatin1String("dropbox") &&
               configText(config, "dropbox_business") == QLatin1String("true")) {
        if (auto *match = findItem([](const NewRemoteProviderItem &i) {
                return i.providerInfo.name == QLatin1String("dropbox business");
            }))
            item = match;
    } else if (type == QLatin1String("box") &&
               configText(config, "box_sub_type") == QLatin1String("enterprise")) {
        if (auto *match = findItem([](const NewRemoteProviderItem &i) {
                return i.providerInfo.name == QLatin1String("box business");
            }))
            item = match;
    }
    // A copy, so that putting in the kept S3 row does not change the shared list.
    NewRemoteProviderItem chosen = *item;
    if (keptRow)
        chosen.providerInfo = *keptRow;
    selectProvider(chosen);
    // Must follow selectProvider, which sets the shown name from the row.
    if (!shownName.isEmpty())
        m_shownProviderName = shownName;

    QList<Option> &options = m_selected->options;
    for (int i = 0; i < options.size(); ++i) {
        Option &option = options[i];
        // Nothing is sent again unless the user changes it, not even the values the program
        // gives a new remote ("no_check_bucket").
        option.modified = false;
        const std::string key = toStd(option.name);
        // An option absent from the configuration keeps the value it got from the item or the row,
        // unmodified.
        if (!config.contains(key))
            continue;
        // The obscured password does land in the value; the index noted below is what makes
        // displayValue hide it.
        option.value = configText(config, key.c_str());
        if (option.isPassword && !option.value.isEmpty())
            m_storedSecrets.insert(i);
    }
    return true;
}

void RemoteForm::applyNasPrefill(const std::optional<SynologyDevice> &device,
                                 const QString &method) {
    // The name is set even without a provider, but the address needs one: selecting a provider
    // afterwards replaces the copy and drops the address filled in here.
    m_remoteName = device ? device->name : QStringLiteral("Synology NAS");
    if (!m_selected)
        return;
    const bool webdav = method.toLower() == QLatin1String("webdav");
    for (Option &option : m_selected->options) {
        if (option.name != QLatin1String("url") && option.name != QLatin1String("host"))
            continue;
        if (webdav)
            option.value = (device ? device->url : QString()) + QStringLiteral(":5006");
        else
            option.value = device ? device->ipAddress : QString();
        // Marked as if typed, since unmodified options are not sent.
        option.modified = true;
    }
}

QString RemoteForm::selectedProviderType() const {
    return m_selected ? RemoteController::selectedProviderType(*m_selected) : QString();
}

QList<int> RemoteForm::visibleOptions() const {
    QList<int> rows;
    if (!m_selected)
        return rows;
    // Options are filtered by the current provider value, so the rows must be asked for again
    // after that value changes.
    const QString type = selectedProviderType();
    const QList<Option> &options = m_selected->options;
    for (int i = 0; i < options.size(); ++i) {
        const Option &option = options.at(i);
        if (option.advanced && !m_showAdvanced)
            continue;
        if (!option.appliesTo(type))
            continue;
        // These are positions in the full list, not row numbers: with option 1 hidden, three
        // options give 0 and 2.
        rows.append(i);
    }
    return rows;
}

// Needs a selected provider and an index within its options; neither is checked here.
const Option &RemoteForm::option(int index) const {
    return m_selected->options.at(index);
}

bool RemoteForm::isFixed(int index) const {
    return m_selected && !m_necessaryOptionMap.value(option(index).name).isEmpty();
}

bool RemoteForm::holdsStoredSecret(int index) const {
    return m_storedSecrets.contains(index);
}

QString RemoteForm::displayValue(int index) const {
    return holdsStoredSecret(index) ? QString() : option(index).value;
}

void RemoteForm::setOptionValue(int index, const QString &value) {
    // The range test has to come before isFixed(), which reads the option at that index.
    if (!m_selected || index < 0 || index >= m_selected->options.size() || isFixed(index))
        return;
    Option &option = m_selected->options[index];
    option.value = value;
    option.modified = true;
    // From here on the field shows what was typed. Emptying a required stored password therefore
    // makes it count as missing.
    m_storedSecrets.remove(index);
}

bool RemoteForm::isMissing(int index) const {
    const Option &o = option(index);
    return o.required && o.appliesTo(selectedProviderType()) && o.value.isEmpty() &&
           !holdsStoredSecret(index);
}

bool RemoteForm::showsMissing(int index) const {
    return isMissing(index) && (m_saveTried || m_leftOptions.contains(index));
}

bool RemoteForm::showsNameMissing() const {
    return nameMissing() && (m_saveTried || m_nameLeft);
}

QStringList RemoteForm::missingRequiredOptions() const {
    QStringList missing;
    if (!m_selected)
        return missing;
    for (int i = 0; i < m_selected->options.size(); ++i)
        if (isMissing(i))
            missing.append(option(i).name);
    return missing;
}

bool RemoteForm::nameTaken(const QStringList &existingNames) const {
    // An edited remote's own name is in the list of existing names and would otherwise block its
    // save.
    return !isEdit() && RemoteName::isTaken(m_remoteName, existingNames);
}

RemoteName::Problem RemoteForm::nameProblem() const {
    return isEdit() ? RemoteName::Problem::none : RemoteName::problemOf(m_remoteName);
}

RemoteName::Problem RemoteForm::shownNameProblem() const {
    // Not while the name is typed: "my " on its way to "my files" is no mistake yet.
    if (nameMissing() || !(m_saveTried || m_nameLeft))
        return RemoteName::Problem::none;
    return nameProblem();
}

bool RemoteForm::canSave(const QStringList &existingNames) const {
    return m_selected && !nameMissing() && nameProblem() == RemoteName::Problem::none &&
           !nameTaken(existingNames) && missingRequiredOptions().isEmpty();
}

ProviderItem RemoteForm::itemForSave() const {
    // Copies only the ProviderItem part, so the flags set below do not reach the form's own
    // options.
    ProviderItem item =
        m_selected ? static_cast<const ProviderItem &>(*m_selected) : ProviderItem();
    if (!isEdit()) {
        for (Option &option : item.options)
            if (option.name == QLatin1String("provider"))
                option.modified = true;
    }
    return item;
}
