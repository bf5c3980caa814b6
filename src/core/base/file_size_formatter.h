#pragma once

#include <QString>

// The short size text of file lists, remote cards, transfer rows and confirmations:
// "0 B", "1023 B", "2 KB", "1.3 MB", "1 TB". Units step by 1024; "." is the decimal separator in
// every language.
class FileSizeFormatter {
public:
    // Below 0: the number's own text ("-1" marks a missing amount). B and KB are whole numbers,
    // MB and above show one decimal when it is not 0. Amounts beyond the table stay in TB
    // ("2048 TB"), amounts between 0 and 1 show as bytes ("0 B", "1 B"), and an amount that is
    // not a number or is infinite shows as "-".
    static QString readableFileSize(double bytes);
    static QString readableFileSize(qint64 bytes) { return readableFileSize(double(bytes)); }
    static QString readableFileSize(int bytes) { return readableFileSize(double(bytes)); }
};
