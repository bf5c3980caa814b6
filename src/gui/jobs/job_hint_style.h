#pragma once

class QLabel;
class QLineEdit;

// A small grey line under a field: in the theme's hint colour, which reads on the page in both
// themes, kept across a live light/dark switch.
void styleAsJobHint(QLabel *label);

// A field's placeholder in the same hint colour: the default one is too faint on white.
void styleJobPlaceholder(QLineEdit *field);
