#!/usr/bin/env python3
"""Checks the message files and writes the typed accessors of AppLocalizations.

usage: generate_app_localizations.py MESSAGES_DIR OUT_DIR

en.json is the template: it defines every key, its kind and its parameter types. Every other
language file must define exactly the template's keys, each with the template's kind, and use
exactly the placeholders that the English text uses: a translation never shows a parameter that
English hides, and never silently loses one that English shows. A translation that leaves a
parameter out on purpose says so next to the key:
    "@confirmDeleteThisJob": {"leavesOut": [1], "why": "asks about the job without naming it"}
Exits with status 1 and a list of problems when a file does not fit.
"""

import json
import os
import re
import sys

CPP_RESERVED = set("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
co_return co_yield decltype default delete do double dynamic_cast else enum explicit export
extern false float for friend goto if inline int long mutable namespace new noexcept not not_eq
nullptr operator or or_eq private protected public register reinterpret_cast requires return
short signed sizeof static static_assert static_cast struct switch template this thread_local
throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t while
xor xor_eq signals slots emit foreach forever Q_SIGNALS Q_SLOTS Q_EMIT
""".split())

# Names the generated class already uses for itself.
CLASS_MEMBERS = {"of", "current", "localeName", "text", "keyName", "keyCount", "isSupported", "Key"}

PARAM_TYPES = {
    "text": ("const QString &", "{name}"),
    "int": ("qint64", "QString::number({name})"),
    "status": ("OperationStatus", "operationStatusText({name})"),
}

PLACEHOLDER = re.compile(r"\{(\d+)\}")
KEY_NAME = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")


def placeholders(text):
    return {int(n) for n in PLACEHOLDER.findall(text)}


def cpp_name(key):
    return key + "_" if key in CPP_RESERVED or key in CLASS_MEMBERS else key


def cpp_string(text):
    return json.dumps(text, ensure_ascii=True)


class Template:
    def __init__(self, path, problems):
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        self.keys = []  # (key, kind, params, used placeholders)
        self.docs = {}  # key -> English text, shown in the header
        for key, value in data.items():
            where = f"en.json: {key}"
            if not KEY_NAME.match(key):
                problems.append(f"{where}: not a usable key name")
                continue
            if isinstance(value, str):
                if placeholders(value):
                    problems.append(f"{where}: a plain text holds a placeholder")
                self.keys.append((key, "plain", [], set()))
                self.docs[key] = value
                continue
            if not isinstance(value, dict) or not isinstance(value.get("params"), list):
                problems.append(f"{where}: expected a text or an object with \"params\"")
                continue
            params = value["params"]
            if (not params or len(params) > 4
                    or any(not isinstance(p, dict) or p.get("type") not in PARAM_TYPES
                           for p in params)):
                problems.append(f"{where}: params must be 1 to 4 objects with a \"type\" of "
                                f"{sorted(PARAM_TYPES)}")
                continue
            if "zero" in value:
                if [p["type"] for p in params] != ["int"]:
                    problems.append(f"{where}: a plural takes exactly one int")
                    continue
                used = check_plural(value, {1}, where, problems)
                self.keys.append((key, "plural", params, used))
                self.docs[key] = value["other"]
            else:
                text = value.get("text")
                if not isinstance(text, str):
                    problems.append(f"{where}: missing \"text\"")
                    continue
                used = placeholders(text)
                if not used <= set(range(1, len(params) + 1)):
                    problems.append(f"{where}: placeholder beyond its {len(params)} parameter(s)")
                self.keys.append((key, "param", params, used))
                self.docs[key] = text
        self.byKey = {k[0]: k for k in self.keys}
        names = [cpp_name(k[0]) for k in self.keys]
        if len(set(names)) != len(names):
            problems.append("en.json: two keys map to the same C++ name")


def check_plural(value, allowed, where, problems):
    used = set()
    for form in ("zero", "one", "other"):
        text = value.get(form)
        if not isinstance(text, str) or not text:
            problems.append(f"{where}: missing plural form \"{form}\"")
            continue
        found = placeholders(text)
        if form != "other" and found:
            problems.append(f"{where}: the {form} form holds a placeholder")
        if not found <= allowed:
            problems.append(f"{where}: the {form} form uses a placeholder beyond {{1}}")
        used |= found
    extra = set(value) - {"zero", "one", "other", "params"}
    if extra:
        problems.append(f"{where}: unknown fields {sorted(extra)}")
    return used


def placeholder_list(numbers):
    return ", ".join("{%d}" % n for n in sorted(numbers)) or "none"


def left_out_placeholders(data, key, used, lang, problems):
    """The placeholders a language declares it leaves out of key on purpose."""
    note = data.get("@" + key)
    if note is None:
        return set()
    where = f"{lang}.json: @{key}"
    numbers = note.get("leavesOut") if isinstance(note, dict) else None
    if (not isinstance(numbers, list) or not numbers
            or any(not isinstance(n, int) or isinstance(n, bool) for n in numbers)):
        problems.append(f"{where}: expected {{\"leavesOut\": [numbers], \"why\": text}}")
        return set()
    if not isinstance(note.get("why"), str) or not note["why"].strip():
        problems.append(f"{where}: say why the placeholders are left out")
    left_out = set(numbers)
    if not left_out <= used:
        problems.append(f"{where}: English does not use {placeholder_list(left_out - used)}")
    return left_out & used


def check_language(path, lang, template, problems):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    for key, value in data.items():
        if key.startswith("@"):
            if key[1:] not in template.byKey:
                problems.append(f"{lang}.json: {key}: a note for a key not in en.json")
            elif key[1:] not in data:
                problems.append(f"{lang}.json: {key}: a note for a key this file lacks")
            continue
        where = f"{lang}.json: {key}"
        entry = template.byKey.get(key)
        if entry is None:
            problems.append(f"{where}: key not in en.json")
            continue
        _, kind, _, used = entry
        expected = used - left_out_placeholders(data, key, used, lang, problems)
        if kind == "plural":
            if not isinstance(value, dict):
                problems.append(f"{where}: a plural needs zero, one and other forms")
                continue
            check_plural(value, used, where, problems)
            found = placeholders(value.get("other", "")) if isinstance(value.get("other"), str) \
                else set()
        elif not isinstance(value, str):
            problems.append(f"{where}: expected a text")
            continue
        else:
            found = placeholders(value)
        if found != expected:
            problems.append(f"{where}: uses {placeholder_list(found)}, English uses "
                            f"{placeholder_list(used)}"
                            + (f" and this file leaves out {placeholder_list(used - expected)}"
                               if used != expected else ""))
        if not value:
            problems.append(f"{where}: empty text")
    missing = [k[0] for k in template.keys if k[0] not in data]
    if missing:
        problems.append(f"{lang}.json: {len(missing)} key(s) missing, first {missing[:5]}")


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def doc_comment(text, params):
    lines = [f"    // {json.dumps(text, ensure_ascii=False)}"]
    for n, p in enumerate(params, start=1):
        if p.get("meaning"):
            lines.append(f"    //   {{{n}}} {p['meaning']}")
    return "\n".join(lines)


def generate(template, languages, out_dir):
    decls, defs = [], []
    for index, (key, kind, params, _) in enumerate(template.keys):
        name = cpp_name(key)
        decls.append(doc_comment(template.docs[key], params))
        if kind == "plain":
            decls.append(f"    QString {name}() const;")
            defs.append(f"QString AppLocalizations::{name}() const\n{{\n"
                        f"    return m_catalog->text({index});\n}}\n")
            continue
        if kind == "plural":
            decls.append(f"    QString {name}(qint64 count) const;")
            defs.append(f"QString AppLocalizations::{name}(qint64 count) const\n{{\n"
                        f"    return m_catalog->pluralText({index}, count);\n}}\n")
            continue
        args = []
        values = []
        for n, param in enumerate(params, start=1):
            ctype, render = PARAM_TYPES[param["type"]]
            sep = "" if ctype.endswith("&") else " "
            args.append(f"{ctype}{sep}p{n}")
            values.append(render.format(name=f"p{n}"))
        decls.append(f"    QString {name}({', '.join(args)}) const;")
        defs.append(f"QString AppLocalizations::{name}({', '.join(args)}) const\n{{\n"
                    f"    return MessageCatalog::format(m_catalog->text({index}), "
                    f"{{{', '.join(values)}}});\n}}\n")

    names = ",\n".join(f"    {cpp_string(k[0])}" for k in template.keys)
    header = HEADER.format(count=len(template.keys), decls="\n".join(decls))
    source = SOURCE.format(
        count=len(template.keys),
        names=names,
        defs="\n".join(defs),
        languages=", ".join(cpp_string(l) for l in languages))
    os.makedirs(out_dir, exist_ok=True)
    write_if_changed(os.path.join(out_dir, "app_localizations.h"), header)
    write_if_changed(os.path.join(out_dir, "app_localizations.cpp"), source)


HEADER = """// Generated from src/l10n/messages/en.json by generate_app_localizations.py. Do not edit.
#pragma once

#include "core/l10n/message_catalog.h"
#include "core/model/operation_status.h"

#include <QLocale>
#include <QString>

#include <memory>

// The texts of one interface language, one member per message key. A cheap value: it shares an
// immutable catalogue, so holding one across a language switch keeps the old language.
class AppLocalizations
{{
public:
    static constexpr int keyCount = {count};

    // The catalogue of the current interface language (see InterfaceLanguage).
    static AppLocalizations of();

    // True when the language code is one the message table has; the country is not looked at.
    static bool isSupported(const QLocale &locale);
    static bool isSupported(const QString &languageCode);

    // The catalogue's locale name: "en", "de", ... or "zh_TW".
    QString localeName() const;
    // The unformatted text of the key at index (0 .. keyCount-1), in template order.
    QString text(int index) const;
    static const char *keyName(int index);
    // -1 when the name is not a key.
    static int keyIndex(const QString &name);

{decls}

private:
    friend AppLocalizations lookupAppLocalizations(const QString &, const QString &);
    explicit AppLocalizations(std::shared_ptr<const MessageCatalog> catalog);

    std::shared_ptr<const MessageCatalog> m_catalog;
}};

// The catalogue for a locale: "zh" with country "TW" is traditional Chinese, every other locale
// goes by its language code alone. Throws std::invalid_argument for a language the table lacks;
// check isSupported() first.
AppLocalizations lookupAppLocalizations(const QString &languageCode, const QString &countryCode = {{}});
AppLocalizations lookupAppLocalizations(const QLocale &locale);
"""

SOURCE = """// Generated from src/l10n/messages/en.json by generate_app_localizations.py. Do not edit.
#include "core/l10n/app_localizations.h"

#include "core/l10n/interface_language.h"

#include <QHash>

#include <stdexcept>

namespace {{

const char *const kKeyNames[{count}] = {{
{names}
}};

const QStringList &languages()
{{
    static const QStringList list = {{{languages}}};
    return list;
}}

std::shared_ptr<const MessageCatalog> catalogFor(const QString &localeName)
{{
    // Every file defines every key (the build checks it); English behind the others only keeps
    // a text readable should a compiled-in file ever be unreadable.
    std::shared_ptr<const MessageCatalog> fallback;
    if (localeName != QLatin1String("en"))
        fallback = catalogFor(QStringLiteral("en"));
    return MessageCatalog::load(localeName, kKeyNames, {count}, fallback);
}}

}} // namespace

AppLocalizations::AppLocalizations(std::shared_ptr<const MessageCatalog> catalog)
    : m_catalog(std::move(catalog))
{{
}}

AppLocalizations AppLocalizations::of()
{{
    return lookupAppLocalizations(InterfaceLanguage::locale());
}}

bool AppLocalizations::isSupported(const QString &languageCode)
{{
    return !languageCode.contains(QLatin1Char('_')) && languages().contains(languageCode);
}}

bool AppLocalizations::isSupported(const QLocale &locale)
{{
    return isSupported(QLocale::languageToCode(locale.language()));
}}

QString AppLocalizations::localeName() const
{{
    return m_catalog->localeName();
}}

QString AppLocalizations::text(int index) const
{{
    return m_catalog->text(index);
}}

const char *AppLocalizations::keyName(int index)
{{
    return index >= 0 && index < keyCount ? kKeyNames[index] : nullptr;
}}

int AppLocalizations::keyIndex(const QString &name)
{{
    static const QHash<QString, int> indexes = [] {{
        QHash<QString, int> map;
        for (int i = 0; i < keyCount; ++i)
            map.insert(QString::fromLatin1(kKeyNames[i]), i);
        return map;
    }}();
    return indexes.value(name, -1);
}}

AppLocalizations lookupAppLocalizations(const QString &languageCode, const QString &countryCode)
{{
    if (languageCode == QLatin1String("zh") && countryCode == QLatin1String("TW"))
        return AppLocalizations(catalogFor(QStringLiteral("zh_TW")));
    if (AppLocalizations::isSupported(languageCode))
        return AppLocalizations(catalogFor(languageCode));
    const QString locale = countryCode.isEmpty() ? languageCode : languageCode + QLatin1Char('_') + countryCode;
    throw std::invalid_argument(
        QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \\"%1\\". This is likely "
                       "an issue with the generation of the message table. Please report it with a "
                       "reproducible sample.")
            .arg(locale)
            .toStdString());
}}

AppLocalizations lookupAppLocalizations(const QLocale &locale)
{{
    const QString country =
        locale.territory() == QLocale::AnyTerritory ? QString() : QLocale::territoryToCode(locale.territory());
    return lookupAppLocalizations(QLocale::languageToCode(locale.language()), country);
}}

{defs}"""


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    messages_dir, out_dir = argv[1], argv[2]

    problems = []
    template = Template(os.path.join(messages_dir, "en.json"), problems)
    languages = ["en"]
    for name in sorted(os.listdir(messages_dir)):
        if not name.endswith(".json") or name == "en.json":
            continue
        lang = name[:-5]
        languages.append(lang)
        check_language(os.path.join(messages_dir, name), lang, template, problems)
    if problems:
        for p in problems:
            print(f"message table: {p}", file=sys.stderr)
        return 1
    # Base languages only: a country variant is reached through its own lookup rule.
    generate(template, [l for l in languages if "_" not in l], out_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
