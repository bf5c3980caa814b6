/*
 * Colours hint labels from the theme and breaks long column titles in two.
 */
#include "gui/jobs/job_hint_style.h"

#include "gui/widgets/theme.h"

#include <QLabel>

void styleAsJobHint(QLabel *label) {
    const auto apply = [label] {
        label->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;")
                                 .arg(Theme::instance()->data().hintText.name()));
    };
    apply();
    // The label is the context object, so the connection ends with it.
    QObject::connect(Theme::instance(), &Theme::changed, label, apply);
}

QString twoLineJobTitle(QString title) {
    int best = -1;
    // On a tie the earlier blank wins: in "a b c" the blanks at 1 and 3 both lie 1 from the
    // middle.
    for (int i = 0; i < title.size(); ++i)
        if (title.at(i) == QLatin1Char(' ') &&
            (best < 0 || qAbs(i - title.size() / 2) < qAbs(best - title.size() / 2)))
            best = i;
    if (best > 0)
        title[best] = QLatin1Char('\n');
    return title;
}
