/*
 * Turns a DOS name into a refusal, a device or a host path. The name is folded to capitals and
 * forward slashes, loses its drive, and is joined to the root or the current directory. Only then
 * is its last part looked up among the devices, and the store is asked about the directory only
 * when the name is a device.
 */
#include "platform/host/host_dos_names.h"

#include "platform/host/host_handles.h"

namespace hostdos {

const DeviceNames& DosDevices() {
    static const DeviceNames* names = new DeviceNames(std::begin(kDeviceNames), std::end(kDeviceNames));
    return *names;
}

static char Folded(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

DosName ReadDosName(simpc::HostFiles& store, const std::string& dosPath, const std::string& root,
                    const std::string& cwd, const DeviceNames& devices) {
    DosName name;
    std::string p;
    for (char c : dosPath) p += c == '\\' ? '/' : Folded(c);
    if (p.size() >= 2 && p[1] == ':') {
        if (p[0] != kMappedDrive) {
            name.refused = kDosPathNotFound;
            return name;
        }
        p = p.substr(2);
    }
    bool fromRoot = !p.empty() && p[0] == '/';
    name.hostPath = (fromRoot ? root : cwd + "/") + p;

    // The device of the last part, its extension left out.
    size_t slash = p.find_last_of('/');
    std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
    std::string base = last.substr(0, last.find('.'));
    if (!devices.count(base)) return name;
    // For C:\DATA\NUL.TXT the base is NUL and the directory checked is the root plus /DATA/; a
    // bare NUL skips the check.
    std::string directory = name.hostPath.substr(0, name.hostPath.size() - last.size());
    if (slash != std::string::npos && !IsDirectory(store, directory)) {
        name.refused = kDosPathNotFound;
    } else {
        name.device = base;
    }
    name.hostPath.clear();
    return name;
}

}  // namespace hostdos
