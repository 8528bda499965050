// The MP3 files below a folder, for -r: found in sorted path order, with the
// number of other entries passed over.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace mp3wave_cli {

struct FolderFile {
    std::string path;      // the folder's path joined with the relative one
    std::string relative;  // below the folder: "A/x.mp3"
};

struct FolderContents {
    std::vector<FolderFile> files;
    std::size_t passedOver = 0;         // entries that are not MP3 files, and links not followed
    std::vector<std::string> problems;  // "FOLDER: reason" for each folder that could not be read
};

// Whether a file name ends in .mp3, .mp2 or .mpa, in any case.
bool HasAudioExtension(const std::string& name);

// Every file below ROOT whose name ends in an MP3 extension, each folder's
// names in byte order. A symbolic link is taken only when it leads to a
// regular file inside ROOT's tree; links to folders, links leading out of the
// tree and dangling links are passed over, so the walk never leaves the tree
// and never loops.
FolderContents WalkFolder(const std::string& root);

}  // namespace mp3wave_cli
