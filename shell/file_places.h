// Where the program keeps its settings and store: beside the executable
// when that folder can be written (the program on a stick, or in a folder
// of the user's), else in the user's own folder, started from the files
// found beside the executable.
#pragma once

#include <functional>
#include <string>

namespace tavrin {

struct TFilePlaces {
  std::string IniName;
  std::string DatName;
  // Said at start when neither folder can be written; else empty.
  std::string Warning;
};

// exeName: the executable's full path. canWriteIn: whether files can be
// made in a folder. userFolder: the user's own folder for them, with its
// separator (empty: none).
TFilePlaces ChooseFilePlaces(const std::string& exeName, const std::function<bool(const std::string&)>& canWriteIn,
                             const std::string& userFolder);

// The settings file ChooseFilePlaces would choose, found without making or
// copying anything (for what a second start says, before it ends).
std::string SettingsFileToRead(const std::string& exeName, const std::string& userFolder);

// Whether a file can be made in the folder (one that vanishes at once).
bool FolderWritable(const std::string& folder);
// The user's own folder for the program's files (%APPDATA%\KettrinLite\),
// or empty.
std::string UserFolder();

// The path with its extension replaced (or appended).
std::string ChangeFileExt(const std::string& fileName, const std::string& ext);
// The folder of a file's path, with its separator (a drive's root too).
std::string FolderOf(const std::string& fileName);

}  // namespace tavrin
