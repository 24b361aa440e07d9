#pragma once

#include <QString>
#include <QStringList>

namespace quelm {

// A program shipped beside `quelm` (the offline demo), started in its place.
namespace CompanionProgram {

// The folders a companion is looked for in: the one this program runs from, then the
// installation's program folder.
QStringList searchFolders();
// The first executable `name` in `folders`; empty when there is none.
QString locate(const QString& name, const QStringList& folders);
// Replaces this process with `path`, given `argv` (argv[0] is replaced by the path).
// Returns only on failure, with why.
QString exec(const QString& path, char** argv);

}  // namespace CompanionProgram

}  // namespace quelm
