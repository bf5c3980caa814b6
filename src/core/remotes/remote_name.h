#pragma once

#include <QString>
#include <QStringList>

// The rules every remote name a user types goes through. rclone 1.60 writes a name with a blank
// at either end into its configuration as given, but reads the section back without the blanks:
// "mydav " lands on "mydav" and replaces its values. So such names are refused, and names are
// compared as rclone will hold them once read back.
namespace RemoteName {

enum class Problem {
    none,
    empty,
    blankAtEnd, // a blank (or other white space) at the start or the end
    leadingDash,
};

Problem problemOf(const QString &name);
// The reason for a problem, in the interface language; empty for none.
QString reason(Problem problem);

// The name as rclone lists it once its configuration is read back.
QString asStored(const QString &name);
// Whether a new remote of that name would land on one of these.
bool isTaken(const QString &name, const QStringList &existingNames);

} // namespace RemoteName
