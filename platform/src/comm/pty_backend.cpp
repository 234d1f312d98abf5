// pty:LINK: the driver makes a pseudo-terminal pair, keeps the master as the
// port's line and links LINK to the slave, so that another program can be
// attached to the port.  The driver holds the slave open itself (raw), so
// the line stays up while programs come and go; what is sent while none is
// attached waits in the slave for the next one.  The link is removed when
// the port closes.  A LINK that exists is replaced only when it is a link
// left by a process that died: to a pseudo-terminal that no longer exists,
// or to the one just made for this port (the system gives a freed number
// out again).  A link to another that exists is in use (IE_OPEN), anything
// else is refused (IE_HARDWARE).
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "comm/made_paths.h"
#include "comm/tty_backend.h"
#include "comm/unique_fd.h"

namespace pelion::platform::comm {
namespace {

constexpr std::string_view kPtsDirectory = "/dev/pts/";

class PtyBackend final : public TerminalBackend {
public:
    PtyBackend(PortLink &link, int master, const SavedTermios &original, int slave, std::string linkPath,
               std::string slaveName)
        : TerminalBackend(link, master, original),
          slave_(slave),
          linkPath_(std::move(linkPath)),
          slaveName_(std::move(slaveName)),
          note_(NoteMadePath(linkPath_, slaveName_)) {}

    ~PtyBackend() override {
        ForgetMadePath(note_);
        // Only a link that is still ours.
        if (LinkTarget(linkPath_) == slaveName_) unlink(linkPath_.c_str());
        close(slave_);
    }

    // The target of the symbolic link at path, or "" when path is none.
    static std::string LinkTarget(const std::string &path) {
        std::array<char, 4096> target{};
        ssize_t n = readlink(path.c_str(), target.data(), target.size() - 1);
        return n < 0 ? std::string() : std::string(target.data(), static_cast<std::size_t>(n));
    }

private:
    const int slave_;
    const std::string linkPath_;
    const std::string slaveName_;
    const int note_;
};

// 0 when path is free (a stale link removed), else the refusal.
int ClaimLinkPath(const LineSpec &spec, const std::string &path, const std::string &slaveName) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return 0;
        return Refuse(spec, IE_HARDWARE, "cannot use " + path + ": " + std::strerror(errno));
    }
    if (!S_ISLNK(info.st_mode)) return Refuse(spec, IE_HARDWARE, path + " exists and is not a link");
    std::string target = PtyBackend::LinkTarget(path);
    if (!target.starts_with(kPtsDirectory))
        return Refuse(spec, IE_HARDWARE, path + " links to " + target + ", not to a pseudo-terminal");
    struct stat device {};
    if (target != slaveName && stat(target.c_str(), &device) == 0)
        return Refuse(spec, IE_OPEN, path + " is in use: it links to " + target);
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        return Refuse(spec, IE_HARDWARE, "cannot replace " + path + ": " + std::strerror(errno));
    return 0;
}

}  // namespace

int OpenPty(const LineSpec &spec, PortLink &link, std::unique_ptr<Backend> &backend) {
    if (!spec.hasTarget || spec.target.empty() || !spec.options.empty())
        return Refuse(spec, IE_DEFAULT, "write pty:LINK, LINK the path of the link to make");
    const std::string &path = spec.target;
    UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    std::array<char, 128> name{};
    if (!master.Valid() || grantpt(master.Get()) != 0 || unlockpt(master.Get()) != 0 ||
        ptsname_r(master.Get(), name.data(), name.size()) != 0 ||
        fcntl(master.Get(), F_SETFL, fcntl(master.Get(), F_GETFL) | O_NONBLOCK) != 0)
        return Refuse(spec, IE_HARDWARE, std::string("no pseudo-terminal: ") + std::strerror(errno));
    std::string slaveName = name.data();
    UniqueFd slave(open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    termios raw{};
    if (!slave.Valid() || tcgetattr(slave.Get(), &raw) != 0)
        return Refuse(spec, IE_HARDWARE, "cannot open " + slaveName + ": " + std::strerror(errno));
    cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL;
    tcsetattr(slave.Get(), TCSANOW, &raw);
    SavedTermios original{};
    if (!SaveTermios(master.Get(), original))
        return Refuse(spec, IE_HARDWARE, std::string("no pseudo-terminal: ") + std::strerror(errno));

    if (int refused = ClaimLinkPath(spec, path, slaveName); refused != 0) return refused;
    if (symlink(slaveName.c_str(), path.c_str()) != 0) {
        int error = errno;
        if (error == EEXIST) return Refuse(spec, IE_OPEN, path + " was made by another opener");
        return Refuse(spec, IE_HARDWARE, "cannot make the link " + path + ": " + std::strerror(error));
    }
    try {
        backend = std::make_unique<PtyBackend>(link, master.Get(), original, slave.Get(), path, slaveName);
    } catch (const std::bad_alloc &) {
        unlink(path.c_str());
        return Refuse(spec, IE_MEMORY, "no memory for the line");
    }
    master.Release();
    slave.Release();
    return 0;
}

}  // namespace pelion::platform::comm
