#pragma once

#include <QFontMetrics>
#include <QString>

// Names that do not fit: the beginning and, given more room, the end, since numbered and dated
// names differ at their end ("report_2024_…_017.pdf", not "report_2…17.pdf" on every row).
// A name that fits is returned whole.
QString elideKeepingEnd(const QFontMetrics &metrics, const QString &text, int width);

// The text with a break opportunity (a zero-width space) inside every run of more than `run`
// characters without a blank, so a word-wrapping label wraps a long unbroken text (a link, a
// hash) inside its width instead of widening to it.
QString breakableText(const QString &text, int run = 24);
