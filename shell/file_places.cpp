/*
 * Decides which folder holds the settings and the store by asking whether a file can be made
 * there. The executable's folder is tried first, then the user's, which is created and given
 * copies of the files when needed. If both fail, the paths still point beside the executable and a
 * warning goes with them. Paths are joined by plain concatenation, so folders passed in must end
 * with their separator.
 */
#include "shell/file_places.h"

#include <windows.h>
#include <shlobj.h>

#include "system/handles_win32.h"
#include "system/utf16.h"
#include "ui/texts.h"

namespace tavrin {

std::string ChangeFileExt(const std::string& fileName, const std::string& ext) {
  const size_t dot = fileName.find_last_of('.');
  const size_t sep = fileName.find_last_of("\\/:");
  // A dot before the last separator belongs to a folder: C:\a.b\tool gets .ini appended, while
  // C:\a.b\tool.exe has .exe replaced.
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return fileName + ext;
  return fileName.substr(0, dot) + ext;
}

std::string FolderOf(const std::string& fileName) {
  const size_t sep = fileName.find_last_of("\\/");
  return sep == std::string::npos ? "." : fileName.substr(0, sep + 1);
}

bool FolderWritable(const std::string& folder) {
  // The process id keeps two running copies from using the same probe name; CREATE_NEW fails
  // rather than open a file already there.
  const std::wstring probe = WideOfUtf8(folder + "tavrin-" + std::to_string(GetCurrentProcessId()) + ".probe");
  const win32::TFile file(CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  return static_cast<bool>(file);
}

std::string UserFolder() {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  return Utf8OfWide(path, wcslen(path)) + "\\KettrinLite\\";
}

std::string SettingsFileToRead(const std::string& exeName, const std::string& userFolder) {
  const std::string exeFolder = FolderOf(exeName);
  const std::string ini = ChangeFileExt(exeName.substr(exeFolder.size()), ".ini");
  if (FolderWritable(exeFolder) || userFolder.empty()) return exeFolder + ini;
  const DWORD attributes = GetFileAttributesW(WideOfUtf8(userFolder + ini).c_str());
  // With no settings in the user's folder yet, the answer is the file beside the executable, which
  // ChooseFilePlaces would copy from.
  return attributes != INVALID_FILE_ATTRIBUTES ? userFolder + ini : exeFolder + ini;
}

TFilePlaces ChooseFilePlaces(const std::string& exeName, const std::function<bool(const std::string&)>& canWriteIn,
                             const std::string& userFolder) {
  const std::string exeFolder = FolderOf(exeName);
  const std::string name = exeName.substr(exeFolder.size());
  std::string folder = exeFolder;
  TFilePlaces places;
  if (!canWriteIn(exeFolder)) {
    // The result of CreateDirectoryW is not needed: it also fails when the folder exists, and
    // canWriteIn settles whether it can be used.
    if (!userFolder.empty())
      CreateDirectoryW(WideOfUtf8(userFolder.substr(0, userFolder.size() - 1)).c_str(), nullptr);
    if (!userFolder.empty() && canWriteIn(userFolder)) {
      for (const char* ext : {".ini", ".dat"}) {
        const std::string file = ChangeFileExt(name, ext);
        // Never over the user's own.
        CopyFileW(WideOfUtf8(exeFolder + file).c_str(), WideOfUtf8(userFolder + file).c_str(), TRUE);
      }
      folder = userFolder;
    } else {
      places.Warning = std::string(texts::Texts().FilesNowhere) + "\r\n" + exeFolder;
    }
  }
  places.DatName = folder + ChangeFileExt(name, ".dat");
  places.IniName = folder + ChangeFileExt(name, ".ini");
  return places;
}

}  // namespace tavrin
