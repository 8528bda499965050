// The MP3 files below a folder, for -r.
#include "folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

namespace mp3wave_cli {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Whether the link at PATH resolves to a regular file inside the tree whose
// resolved root is TREE.
bool LinkStaysInTree(const std::string& path, const std::string& tree) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return false;
    struct stat info;
    if (::stat(resolved, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    std::string target = resolved;
    std::string prefix = tree == "/" ? tree : tree + "/";
    return target.compare(0, prefix.size(), prefix) == 0;
}

void Walk(const std::string& folder, const std::string& relative, const std::string& tree, FolderContents& out) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) {
        out.problems.push_back(folder + ": " + std::strerror(errno));
        return;
    }
    std::vector<std::string> names;
    errno = 0;
    while (dirent* entry = ::readdir(dir.get())) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    if (errno != 0) out.problems.push_back(folder + ": " + std::strerror(errno));
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = Join(folder, name);
        const std::string below = relative.empty() ? name : relative + "/" + name;
        struct stat info;
        if (::fstatat(::dirfd(dir.get()), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            out.problems.push_back(path + ": " + std::strerror(errno));
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            Walk(path, below, tree, out);
        } else if (HasAudioExtension(name) &&
                   (S_ISREG(info.st_mode) || (S_ISLNK(info.st_mode) && LinkStaysInTree(path, tree)))) {
            out.files.push_back({path, below});
        } else {
            ++out.passedOver;
        }
    }
}

}  // namespace

bool HasAudioExtension(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == ".mp3" || tail == ".mp2" || tail == ".mpa";
}

FolderContents WalkFolder(const std::string& root) {
    FolderContents out;
    char resolved[PATH_MAX];
    if (::realpath(root.c_str(), resolved) == nullptr) {
        out.problems.push_back(root + ": " + std::strerror(errno));
        return out;
    }
    Walk(root, "", resolved, out);
    return out;
}

}  // namespace mp3wave_cli
