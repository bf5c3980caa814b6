#pragma once

#include <QString>

#include <optional>

// Where a run reads and where it writes. A copy, sync or two-way run whose destination is its
// source, holds it or lies inside it would write into what it reads (rclone refuses only an
// overlapping sync; a copy and a two-way run go ahead), so such a run is never started.
struct JobPlace {
    // The remote's name (a trailing ":" is ignored), "/" for the local disk; unset: not chosen.
    std::optional<QString> remote;
    QString path;

    // Both places are on the same remote and one is the other or lies inside it.
    static bool overlap(const JobPlace &a, const JobPlace &b);
    // The place as the user reads it: "remote:path", or the local path.
    QString shown() const;
};
