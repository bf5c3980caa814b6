#pragma once

class QLabel;
class QString;

// A small grey line under a field: in the theme's hint colour, which reads on the page in both
// themes, kept across a live light/dark switch.
void styleAsJobHint(QLabel *label);

// A column title broken at the blank nearest its middle, for titles longer than their column's
// texts; one word stays one line.
QString twoLineJobTitle(QString title);
