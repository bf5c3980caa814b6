/*
 * Holds the built-in table of file patterns grouped into categories, and hands it out in three
 * forms. The table is built once and shared read-only through defaultFilters();
 * copyOfDefaultFilters() gives trees a caller may edit, and defaultCheckedPatterns() flattens the
 * checked entries into a list. Both read the shared table, so a pattern added there reaches all
 * three.
 */
#include "core/jobs/default_filters.h"

namespace {

// Gives the category and all its patterns the same check, so a new category is never partly
// checked and isIndeterminate can keep its default of false. The nodes also keep isCustom false,
// which marks them as built in and not removable.
FilterTreeNode category(const char *name, std::initializer_list<const char *> patterns,
                        bool checked) {
    FilterTreeNode node;
    node.name = QString::fromLatin1(name);
    node.isChecked = checked;
    for (const char *pattern : patterns) {
        FilterTreeNode child;
        child.name = QString::fromLatin1(pattern);
        child.isChecked = checked;
        node.children.append(child);
    }
    return node;
}

// The order of categories and of patterns within them is kept by the copies and by
// defaultCheckedPatterns(), so moving an entry changes what callers see.
QList<FilterTreeNode> buildDefaultFilters() {
    QList<FilterTreeNode> roots;
    roots.append(category("Music",
                          {"*.aac", "*.aif", "*.aifc", "*.aiff", "*.ape",  "*.au",  "*.cdda",
                           "*.dff", "*.dsf", "*.eaac", "*.flac", "*.kar",  "*.l16", "*.m3u",
                           "*.m4a", "*.m4b", "*.m4p",  "*.mid",  "*.midi", "*.mp1", "*.mp2",
                           "*.mp3", "*.mpc", "*.mpga", "*.ogg",  "*.pcm",  "*.pls", "*.ra",
                           "*.ram", "*.snd", "*.tta",  "*.wav",  "*.wma"},
                          false));
    roots.append(category(
        "Video",
        {"*.3g2",   "*.3gp",  "*.aaf",  "*.amr",  "*.ani",    "*.asf",   "*.asx",   "*.avi",
         "*.dat",   "*.dif",  "*.divx", "*.dv",   "*.dvr-ms", "*.f4v",   "*.flv",   "*.ifo",
         "*.m1v",   "*.m2t",  "*.m2ts", "*.m2v",  "*.m4u",    "*.m4v",   "*.mkv",   "*.mov",
         "*.movie", "*.mp4",  "*.mpe",  "*.mpeg", "*.mpeg1",  "*.mpeg2", "*.mpeg4", "*.mpg",
         "*.mts",   "*.mxf",  "*.mxu",  "*.ogm",  "*.ogv",    "*.qt",    "*.qtx",   "*.rec",
         "*.rm",    "*.rmvb", "*.swf",  "*.tp",   "*.trp",    "*.ts",    "*.vob",   "*.webm",
         "*.wmv",   "*.wmv9", "*.wmx",  "*.xvid"},
        false));
    roots.append(category(
        "Image",
        {"*.3fr", "*.ari", "*.arw",  "*.bay",  "*.bmp", "*.cap",  "*.cgm", "*.cr2",  "*.crw",
         "*.dcr", "*.dcs", "*.dng",  "*.drf",  "*.elp", "*.erf",  "*.fff", "*.gif",  "*.ico",
         "*.ief", "*.iiq", "*.ilbm", "*.jp2",  "*.jpe", "*.jpeg", "*.jpg", "*.k25",  "*.kdc",
         "*.lbm", "*.mac", "*.mef",  "*.mng",  "*.mos", "*.mrw",  "*.nef", "*.nrw",  "*.obm",
         "*.orf", "*.pbm", "*.pct",  "*.pcx",  "*.pef", "*.pgm",  "*.pic", "*.pict", "*.png",
         "*.pnm", "*.pnt", "*.pntg", "*.ppm",  "*.psd", "*.ptx",  "*.pxn", "*.qti",  "*.qtif",
         "*.r3d", "*.raf", "*.ras",  "*.raw",  "*.rgb", "*.rw2",  "*.sr2", "*.srf",  "*.srw",
         "*.svg", "*.tga", "*.tif",  "*.tiff", "*.ufo", "*.wbmp", "*.x3f", "*.xpm",  "*.xwd"},
        false));
    roots.append(category("Document",
                          {"*.doc",     "*.docx", "*.epub", "*.htm",   "*.html", "*.key", "*.mobi",
                           "*.numbers", "*.ods",  "*.odt",  "*.pages", "*.pdf",  "*.pps", "*.ppsx",
                           "*.ppt",     "*.pptx", "*.prc",  "*.txt",   "*.xls",  "*.xlsx"},
                          false));
    // The last argument checks this category and the next one from the start;
    // defaultCheckedPatterns() returns their patterns.
    roots.append(category("Google Docs",
                          {"*.gdoc", "*.gdraw", "*.gjam", "*.gform", "*.gscript", "*.gsheet",
                           "*.gslides", "*.gtable"},
                          true));
    roots.append(category("Box Docs", {"*.boxnote", "*.webdoc"}, true));
    return roots;
}

} // namespace

FilterTreeNode FilterTreeNode::deepCopy() const {
    FilterTreeNode copy;
    copy.name = name;
    copy.isChecked = isChecked;
    copy.isCustom = isCustom;
    // Not copied, so the copy of a partly checked category differs from its source under
    // operator== until the flag is worked out again from the children.
    copy.isIndeterminate = false;
    copy.children.reserve(children.size());
    for (const FilterTreeNode &child : children)
        copy.children.append(child.deepCopy());
    return copy;
}

bool FilterTreeNode::operator==(const FilterTreeNode &other) const {
    // Comparing the child lists calls this operator again for each pair, so whole subtrees are
    // compared. The order of children counts: the same patterns in another order are not equal.
    return name == other.name && isChecked == other.isChecked && isCustom == other.isCustom &&
           isIndeterminate == other.isIndeterminate && children == other.children;
}

const QList<FilterTreeNode> &defaultFilters() {
    // A function-local static is initialised once, on the first call, even if several threads
    // arrive together. The returned reference stays usable after the call, so callers need not
    // copy the list to read it.
    static const QList<FilterTreeNode> filters = buildDefaultFilters();
    return filters;
}

QList<FilterTreeNode> copyOfDefaultFilters() {
    QList<FilterTreeNode> copies;
    for (const FilterTreeNode &root : defaultFilters())
        copies.append(root.deepCopy());
    return copies;
}

QStringList defaultCheckedPatterns() {
    QStringList patterns;
    for (const FilterTreeNode &root : defaultFilters()) {
        // Looks only at children: category names are not patterns, and the table has no deeper
        // level. The result runs from "*.gdoc" to "*.webdoc".
        for (const FilterTreeNode &child : root.children) {
            if (child.isChecked)
                patterns.append(child.name);
        }
    }
    return patterns;
}
