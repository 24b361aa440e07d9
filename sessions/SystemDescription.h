#pragma once

#include <QString>

namespace quelm {

// The operating system's name and version for the feedback mail: the
// distribution's PRETTY_NAME from os-release and the kernel release, as in
// "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64".
class SystemDescription {
public:
    // Of this machine (/etc/os-release, else /usr/lib/os-release, and uname).
    static QString current();
    // From an os-release file's text and a kernel release; either may be empty.
    static QString describe(const QString& osRelease, const QString& kernelRelease);
    // PRETTY_NAME's value (quotes and escapes removed); NAME when it is absent.
    static QString prettyName(const QString& osRelease);
};

}  // namespace quelm
