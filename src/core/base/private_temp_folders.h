#pragma once

#include <QString>

// The program's private temporary folders ("nimbara" and six characters in the system's
// temporary folder). Each running process holds a lock on a marker inside its own; a folder whose
// lock nobody holds belongs to a process that ended without cleaning up (a crash, a kill) and is
// removed at the next start.
class PrivateTempFolders {
public:
    // Marks the folder as this process's for as long as it runs.
    static void claim(const QString &folder);
    // Removes the folders of this user whose process is gone; `keep` is never touched. Folders
    // without a marker (made before markers existed) go once they are a day old. The count
    // removed.
    static int removeStale(const QString &keep = {});
    // Whether the name is one of ours ("nimbaraAbc123").
    static bool isOurName(const QString &name);

    static constexpr const char *kMarkerName = ".owner.lock";
};
